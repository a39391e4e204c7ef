/*
 * Paints a switch from two pieces of state: the on flag, which changes at once and picks the
 * colours, and a tween from 0 to 1, which places the thumb. After setOn the track therefore
 * already has its new colour while the thumb is still travelling. A disabled switch is painted by
 * a separate branch without a shadow.
 */
#include "Kavrel/DesignSystem/V7PillToggle.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShadow.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QPainter>

namespace kavrel {

V7PillToggle::V7PillToggle(bool isOn, QWidget* parent)
    : QWidget(parent), on_(isOn), thumb_(new KavrelTween(this, isOn ? 1 : 0)) {
    setFixedSize(51, 31);
    // Pointer events pass through to the widget underneath, so the switch never handles a click
    // itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void V7PillToggle::setOn(bool on) {
    // Setting the same value again returns early and leaves a running thumb movement undisturbed.
    if (on == on_) return;
    on_ = on;
    thumb_->animateTo(on ? 1 : 0, KavrelMotion::hoverMs, KavrelMotion::standard());
    update();
}

double V7PillToggle::thumbPosition() const { return thumb_->value(); }

void V7PillToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, 51, 31);
    // The free travel is 51 less two 2-point margins and the 27-point thumb, so 20: x runs from 2
    // (off) to 22 (on), where the thumb ends at 49.
    const double x = 2 + thumb_->value() * (51 - 4 - 27);
    const QPainterPath thumb = KavrelShapes::circle(QRectF(x, 2, 27, 27));
    if (!isEnabled()) {
        // Unavailable: flat and muted as a disabled button, yet on and off still tell apart by
        // the filled track and the thumb's end.
        painter.fillPath(KavrelShapes::capsule(track), (on_ ? KavrelColor::textDisabled : KavrelColor::disabledSurface).color());
        if (!on_) KavrelShapes::strokeInsideCapsule(painter, track, 1, KavrelColor::borderControl.color());
        painter.fillPath(thumb, (on_ ? KavrelColor::switchThumbOn : KavrelColor::textDisabled).color());
        return;
    }
    painter.fillPath(KavrelShapes::capsule(track), (on_ ? KavrelColor::controlAccent : KavrelColor::controlOff).color());
    if (!on_) KavrelShapes::strokeInsideCapsule(painter, track, 1, KavrelColor::textSecondary.color());
    KavrelShadowPainter::paint(painter, thumb, KavrelShadow::e1);
    painter.fillPath(thumb, (on_ ? KavrelColor::switchThumbOn : KavrelColor::switchThumbOff).color());
}

}  // namespace kavrel
