#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

namespace kavrel {

/// A grid of frames, `framesPerSecond` a second, that several animated views follow together:
/// each frame they all draw in the same wake-up of the UI thread, so two views that move at the
/// same pace cost the frames of one. It runs while anyone follows it.
///
/// Frame n is due `n / framesPerSecond` seconds after the clock started. A late wake-up
/// announces the frame due then and skips those it missed, so a busy machine draws fewer
/// frames, never more.
class FrameClock final : public QObject {
    Q_OBJECT
public:
    /// Milliseconds on a clock that never goes back.
    using TimeSource = std::function<qint64()>;

    /// `time` defaults to the monotonic clock.
    explicit FrameClock(int framesPerSecond, TimeSource time = {}, QObject* parent = nullptr);

    int framesPerSecond() const { return framesPerSecond_; }
    /// Counts `follower` among those that draw on these frames (once however often it asks);
    /// the first one starts the clock.
    void follow(const QObject* follower);
    /// The last one to leave stops the clock.
    void unfollow(const QObject* follower);
    bool isRunning() const { return !followers_.isEmpty(); }
    /// The frame due now, counted from 0 at the start; 0 while stopped.
    qint64 frame() const;

    /// Announces the frame due now unless it was announced already, and sets the timer for the
    /// next one. The timer calls it; a test that drives the time calls it too.
    void tick();

signals:
    /// A new frame is due: draw it now.
    void frameDue(qint64 frame);

private:
    void scheduleNextFrame();

    int framesPerSecond_;
    TimeSource time_;
    QTimer timer_;
    QSet<const QObject*> followers_;
    qint64 startedAt_ = 0;
    qint64 announced_ = 0;
};

}  // namespace kavrel
