#include "Kavrel/Native/AmbientAnimation.hpp"

#include <QWidget>

#include <algorithm>

namespace kavrel {

AmbientAnimation::AmbientAnimation(QWidget* target, int framesPerSecond)
    : QObject(target), target_(target), framesPerSecond_(std::max(1, framesPerSecond)) {
    timer_.setInterval(1000 / framesPerSecond_);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (target_) target_->update();
    });
}

void AmbientAnimation::start() {
    if (timer_.isActive()) return;
    since_.start();
    timer_.start();
}

void AmbientAnimation::stop() {
    timer_.stop();
    since_.invalidate();
}

qint64 AmbientAnimation::elapsed() const { return since_.isValid() ? since_.elapsed() : 0; }

double AmbientAnimation::phase(int periodMs) const {
    if (periodMs <= 0) return 0;
    return static_cast<double>(elapsed() % periodMs) / periodMs;
}

}  // namespace kavrel
