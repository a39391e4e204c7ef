/*
 * Derives frame numbers from the milliseconds since the first follower joined and wakes for them
 * with a single-shot timer that re-arms itself. Each tick counts from that same start, so a late
 * wake-up does not shift later frames. The follower set decides whether the clock runs.
 */
#include "Kavrel/Native/FrameClock.hpp"

#include <QElapsedTimer>

#include <algorithm>

namespace kavrel {

namespace {

FrameClock::TimeSource monotonicMilliseconds() {
    return [clock = [] {
                QElapsedTimer timer;
                timer.start();
                return timer;
            }()] { return clock.elapsed(); };
}

}  // namespace

FrameClock::FrameClock(int framesPerSecond, TimeSource time, QObject* parent)
    : QObject(parent),
      framesPerSecond_(std::max(1, framesPerSecond)),
      time_(time ? std::move(time) : monotonicMilliseconds()) {
    timer_.setSingleShot(true);
    // A frame a few milliseconds early is a wake-up for nothing: the timer keeps to the grid.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FrameClock::tick);
}

void FrameClock::follow(const QObject* follower) {
    const bool wasRunning = isRunning();
    followers_.insert(follower);
    if (wasRunning) return;
    startedAt_ = time_();
    announced_ = 0;
    scheduleNextFrame();
}

void FrameClock::unfollow(const QObject* follower) {
    followers_.remove(follower);
    if (!isRunning()) timer_.stop();
}

qint64 FrameClock::frame() const {
    if (!isRunning()) return 0;
    const qint64 since = std::max<qint64>(0, time_() - startedAt_);
    return since * framesPerSecond_ / 1000;
}

void FrameClock::tick() {
    if (!isRunning()) return;
    const qint64 due = frame();
    if (due != announced_) {
        announced_ = due;
        emit frameDue(due);
    }
    // A follower may have left on this frame.
    if (isRunning()) scheduleNextFrame();
}

void FrameClock::scheduleNextFrame() {
    const qint64 since = std::max<qint64>(0, time_() - startedAt_);
    // Rounded up to a whole millisecond so the wake-up does not come just before the frame: at 30
    // a second with `since` 0 this gives 1029 / 30 = 34, where frame() is 1; at 33 it would still
    // be 0.
    const qint64 next = ((since * framesPerSecond_ / 1000 + 1) * 1000 + framesPerSecond_ - 1) / framesPerSecond_;
    timer_.start(static_cast<int>(std::max<qint64>(1, next - since)));
}

}  // namespace kavrel
