#pragma once

#include "Kavrel/Native/FrameClock.hpp"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace kavrel {

/// An endless ambient animation (a breathing dot, a turning spinner): while it runs it repaints
/// its widget once per frame of its frame clock, and the widget reads the time of the frame due
/// to draw it. A slow curve needs far fewer frames than the screen can show; the toolkit's own
/// animations step at 60 a second.
///
/// The clock is its own, or one shared with other views that move at the same pace, so that
/// they all draw in the same wake-ups (see `FrameClock`). A late wake-up draws the frame due
/// then and skips those it missed.
class AmbientAnimation final : public QObject {
    Q_OBJECT
public:
    /// Milliseconds on a clock that never goes back.
    using TimeSource = FrameClock::TimeSource;

    /// On a clock of its own; `time` defaults to the monotonic clock.
    AmbientAnimation(QWidget* target, int framesPerSecond, TimeSource time = {});
    /// On `frames`, shared with other views.
    AmbientAnimation(QWidget* target, FrameClock* frames);
    ~AmbientAnimation() override;

    void start();
    void stop();
    bool isRunning() const { return running_; }
    int framesPerSecond() const;
    /// The frame due now, counted from 0 at `start`; 0 while stopped.
    qint64 frame() const;
    /// Milliseconds from the start to the frame due now; 0 while stopped.
    qint64 elapsed() const;
    /// Where a loop of `periodMs` stands at the frame due now, from 0 to 1.
    double phase(int periodMs) const;

    /// Draws each new frame with `draw` in place of repainting the widget (a view that can put
    /// its frame on screen more cheaply than a repaint does).
    void setDraw(std::function<void()> draw) { draw_ = std::move(draw); }

    /// Lets the clock announce the frame due now (drawn unless the widget has it already). The
    /// clock's timer does this; a test that drives the time calls it too.
    void tick();

private:
    void drawFrame();

    QPointer<QWidget> target_;
    QPointer<FrameClock> clock_;
    bool running_ = false;
    qint64 startFrame_ = 0;
    qint64 drawnFrame_ = 0;
    std::function<void()> draw_;
};

}  // namespace kavrel
