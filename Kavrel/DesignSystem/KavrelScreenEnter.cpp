/*
 * Reveals a block once, by fading and sliding a graphics effect that exists only while the drawing
 * differs from the plain block. Two events can start the reveal: the block being shown after the
 * screen entered, and the screen's flag turning true. Whichever comes first sets zichtbaar_, which
 * makes the other do nothing more to the drawing.
 */
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"

#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelTransformEffect.hpp"

#include <QEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

namespace kavrel {

KavrelScreenEnter* kavrelScreenEnter(QWidget* block, bool entered, int index) {
    return new KavrelScreenEnter(block, entered, index);
}

KavrelScreenEnter::KavrelScreenEnter(QWidget* block, bool entered, int index)
    : QObject(block), block_(block), entered_(entered), index_(index) {
    block->installEventFilter(this);
    applyAtRest();
    // A block that is already visible may get no further Show event, so its appearance is handled
    // here.
    if (block->isVisible()) appeared();
}

// Index 7 counts as 5 steps and index -1 as none.
int KavrelScreenEnter::delayMs() const { return std::min(std::max(index_, 0), 5) * KavrelMotion::enterStepMs; }

double KavrelScreenEnter::opacity() const {
    if (effect_) return effect_->opacity();
    return 1;
}

double KavrelScreenEnter::offsetY() const {
    if (effect_) return effect_->offsetY();
    return 0;
}

bool KavrelScreenEnter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == block_ && event->type() == QEvent::Show) appeared();
    return false;
}

void KavrelScreenEnter::setDrawn(double opacity, double offset) {
    if (!block_) return;
    // Removing the effect also clears the guarded pointer, so opacity() and offsetY() fall back to
    // 1 and 0.
    if (opacity >= 1 && offset == 0) {
        if (effect_) block_->setGraphicsEffect(nullptr);  // deletes it
        return;
    }
    if (!effect_) {
        effect_ = new KavrelTransformEffect(block_);
        block_->setGraphicsEffect(effect_);
    }
    effect_->setOpacity(opacity);
    effect_->setOffsetY(offset);
}

// The drawing for the current state, without animation.
void KavrelScreenEnter::applyAtRest() {
    const bool reduce = KavrelMotion::reduceMotion();
    const double opacity = zichtbaar_ || reduce ? 1.0 : 0.0;
    const double offset = (!zichtbaar_ && !laat_ && !reduce) ? 8.0 : 0.0;
    setDrawn(opacity, offset);
}

void KavrelScreenEnter::appeared() {
    laat_ = entered_;
    if (zichtbaar_) return;
    if (KavrelMotion::reduceMotion()) {
        zichtbaar_ = true;
        applyAtRest();
        return;
    }
    // Runs after laat_ is set, so a late block loses its 8-point offset before reveal reads it,
    // and then only fades.
    applyAtRest();
    if (entered_) reveal(false, 0);
}

void KavrelScreenEnter::setEntered(bool entered) {
    const bool changed = entered != entered_;
    entered_ = entered;
    // Turning the flag off does not hide a revealed block again.
    if (!changed || !entered || zichtbaar_) return;
    if (KavrelMotion::reduceMotion()) {
        zichtbaar_ = true;
        applyAtRest();
        return;
    }
    reveal(true, delayMs());
}

void KavrelScreenEnter::reveal(bool entrance, int delay) {
    zichtbaar_ = true;
    // Starting from what is drawn now avoids a jump.
    const double fromOpacity = opacity(), fromOffset = offsetY();
    if (!animation_) animation_ = new QVariantAnimation(this);
    animation_->stop();
    // Drops the handler of an earlier run, which would otherwise draw with its old starting
    // values.
    animation_->disconnect(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(KavrelMotion::enterMs);
    animation_->setEasingCurve(entrance ? KavrelMotion::entrance() : KavrelMotion::standard());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this, fromOpacity, fromOffset](const QVariant& v) {
        const double t = v.toDouble();
        // From opacity 0 and offset 8, t = 0.5 draws 0.5 and 4; t = 1 gives exactly 1 and 0, which
        // removes the effect.
        setDrawn(fromOpacity + (1 - fromOpacity) * t, fromOffset * (1 - t));
    });
    // With the animation as context, the delayed start is cancelled if the animation is destroyed
    // first.
    if (delay > 0) QTimer::singleShot(delay, animation_, [animation = animation_] { animation->start(); });
    else animation_->start();
}

}  // namespace kavrel
