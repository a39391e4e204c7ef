/*
 * Moves one number to an end value and repaints a widget on the way. Animation steps, jumps and
 * changes without a duration all go through `set`, which stores the value before it calls the
 * callback, so the callback can already read it from the tween.
 */
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include "Kavrel/DesignSystem/KavrelMotion.hpp"

#include <QVariantAnimation>
#include <QWidget>

namespace kavrel {

KavrelTween::KavrelTween(QWidget* target, double initial)
    : QObject(target), widget_(target), animation_(new QVariantAnimation(this)), value_(initial), end_(initial) {
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { set(v.toDouble()); });
}

bool KavrelTween::isRunning() const { return animation_->state() == QAbstractAnimation::Running; }

void KavrelTween::animateTo(double end, int durationMs, const QEasingCurve& curve) {
    // Repeating the current goal leaves a running animation on its course instead of restarting
    // its duration.
    if (end == end_ && (isRunning() || value_ == end)) return;
    end_ = end;
    animation_->stop();
    if ((followsReducedMotion_ && KavrelMotion::reduceMotion()) || durationMs <= 0) {
        set(end);
        return;
    }
    // Starting from the present value lets a change of direction halfway continue without a jump.
    animation_->setStartValue(value_);
    animation_->setEndValue(end);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(curve);
    animation_->start();
}

void KavrelTween::jumpTo(double end) {
    animation_->stop();
    end_ = end;
    set(end);
}

void KavrelTween::set(double value) {
    value_ = value;
    if (widget_) widget_->update();
    if (onChange_) onChange_(value);
}

}  // namespace kavrel
