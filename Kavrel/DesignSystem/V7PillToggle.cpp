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
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void V7PillToggle::setOn(bool on) {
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
    painter.fillPath(KavrelShapes::capsule(track), (on_ ? KavrelColor::controlAccent : KavrelColor::controlOff).color());
    if (!on_) KavrelShapes::strokeInsideCapsule(painter, track, 1, KavrelColor::textSecondary.color());

    const double x = 2 + thumb_->value() * (51 - 4 - 27);
    const QRectF thumb(x, 2, 27, 27);
    const QPainterPath shape = KavrelShapes::circle(thumb);
    KavrelShadowPainter::paint(painter, shape, KavrelShadow::e1);
    painter.fillPath(shape, (on_ ? KavrelColor::switchThumbOn : KavrelColor::switchThumbOff).color());
}

}  // namespace kavrel
