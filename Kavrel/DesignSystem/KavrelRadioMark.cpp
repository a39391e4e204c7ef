/*
 * Draws a radio indicator from a single number, the tween's value: at 0 it is a plain ring, at 1
 * an accent ring with its dot. The selected state changes at once in setSelected, while the
 * drawing follows through the tween, so isSelected can be ahead of what is on screen.
 */
#include "Kavrel/DesignSystem/KavrelRadioMark.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QPainter>

namespace kavrel {

// The tween starts at the value for the initial state, so a mark created selected shows its dot
// without an entrance animation.
KavrelRadioMark::KavrelRadioMark(bool isSelected, QWidget* parent)
    : QWidget(parent), selected_(isSelected), amount_(new KavrelTween(this, isSelected ? 1 : 0)) {
    setFixedSize(22, 22);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KavrelRadioMark::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    amount_->animateTo(selected ? 1 : 0, KavrelMotion::pressMs, KavrelMotion::standard());
}

void KavrelRadioMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = amount_->value();
    const QRectF frame(0, 0, 22, 22);
    // Blends each channel linearly, alpha included: from alpha 0.2 to 1.0, t = 0.5 gives 0.6.
    auto mix = [t](QColor a, QColor b) {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
    };
    KavrelShapes::strokeInsideCircle(painter, frame, 1.5,
                                     mix(KavrelColor::hairlineStrong.color(), KavrelColor::controlAccent.color()));
    if (t > 0) {
        QColor dot = KavrelColor::controlAccent.color();
        dot.setAlphaF(dot.alphaF() * float(t));
        // 6 + 10 + 6 = 22, which centres the dot in the frame.
        painter.fillPath(KavrelShapes::circle(QRectF(6, 6, 10, 10)), dot);
    }
}

}  // namespace kavrel
