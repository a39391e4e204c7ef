#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWidget;

namespace kavrel {

/// The clock of an endless ambient animation (a breathing dot, a turning spinner): while it
/// runs it repaints its widget once per frame, `framesPerSecond` times a second, and the
/// widget reads the time of the frame due to draw it. A slow curve needs far fewer frames than
/// the screen can show; the toolkit's own animations step at 60 a second.
///
/// The frames lie on a fixed grid from the start: frame n is due `n / framesPerSecond` seconds
/// after it. A late wake-up draws the frame due then and skips those it missed, so a busy
/// machine draws fewer frames, never more.
class AmbientAnimation final : public QObject {
    Q_OBJECT
public:
    /// Milliseconds on a clock that never goes back.
    using TimeSource = std::function<qint64()>;

    /// `time` defaults to the monotonic clock.
    AmbientAnimation(QWidget* target, int framesPerSecond, TimeSource time = {});

    void start();
    void stop();
    bool isRunning() const { return running_; }
    int framesPerSecond() const { return framesPerSecond_; }
    /// The frame due now, counted from 0 at `start`; 0 while stopped.
    qint64 frame() const;
    /// Milliseconds from the start to the frame due now; 0 while stopped.
    qint64 elapsed() const;
    /// Where a loop of `periodMs` stands at the frame due now, from 0 to 1.
    double phase(int periodMs) const;

    /// Draws the frame due now unless the widget has it already, and sets the timer for the
    /// next one. The timer calls it; a test that drives the time calls it too.
    void tick();

private:
    void scheduleNextFrame();

    QPointer<QWidget> target_;
    int framesPerSecond_;
    TimeSource time_;
    QTimer timer_;
    bool running_ = false;
    qint64 startedAt_ = 0;
    qint64 requestedFrame_ = 0;
};

}  // namespace kavrel
