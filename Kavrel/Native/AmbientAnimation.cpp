#include "Kavrel/Native/AmbientAnimation.hpp"

#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>

namespace kavrel {

namespace {

AmbientAnimation::TimeSource monotonicMilliseconds() {
    return [clock = [] {
                QElapsedTimer timer;
                timer.start();
                return timer;
            }()] { return clock.elapsed(); };
}

}  // namespace

AmbientAnimation::AmbientAnimation(QWidget* target, int framesPerSecond, TimeSource time)
    : QObject(target),
      target_(target),
      framesPerSecond_(std::max(1, framesPerSecond)),
      time_(time ? std::move(time) : monotonicMilliseconds()) {
    timer_.setSingleShot(true);
    // A frame a few milliseconds early is a wake-up for nothing: the timer keeps to the grid.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AmbientAnimation::tick);
}

void AmbientAnimation::start() {
    if (running_) return;
    running_ = true;
    startedAt_ = time_();
    requestedFrame_ = 0;
    scheduleNextFrame();
}

void AmbientAnimation::stop() {
    running_ = false;
    timer_.stop();
}

qint64 AmbientAnimation::frame() const {
    if (!running_) return 0;
    const qint64 since = std::max<qint64>(0, time_() - startedAt_);
    return since * framesPerSecond_ / 1000;
}

qint64 AmbientAnimation::elapsed() const { return frame() * 1000 / framesPerSecond_; }

double AmbientAnimation::phase(int periodMs) const {
    if (periodMs <= 0) return 0;
    return static_cast<double>(elapsed() % periodMs) / periodMs;
}

void AmbientAnimation::tick() {
    if (!running_) return;
    const qint64 due = frame();
    if (due != requestedFrame_) {
        requestedFrame_ = due;
        // Drawn at once: a deferred update would wake the thread a second time for the frame.
        if (target_) target_->repaint();
    }
    scheduleNextFrame();
}

void AmbientAnimation::scheduleNextFrame() {
    const qint64 since = std::max<qint64>(0, time_() - startedAt_);
    const qint64 next = ((since * framesPerSecond_ / 1000 + 1) * 1000 + framesPerSecond_ - 1) / framesPerSecond_;
    timer_.start(static_cast<int>(std::max<qint64>(1, next - since)));
}

}  // namespace kavrel
