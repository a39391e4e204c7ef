/*
 * Paints a step marker in a fixed 28-point square. The discs, checks and grey dot are painted
 * here, while the loading dots are a child widget that appears above that painting. The child's
 * visibility therefore has to be set together with the stored stand, both at construction and on a
 * change.
 */
#include "Kavrel/DesignSystem/ProcessingStatusCircle.hpp"

#include "Kavrel/DesignSystem/KavrelCheckShape.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>

namespace kavrel {

ProcessingStatusCircle::ProcessingStatusCircle(Stand stand, QWidget* parent)
    : QWidget(parent), stand_(stand), dots_(new KavrelLoadingDots(this)) {
    setFixedSize(28, 28);
    dots_->move((28 - dots_->width()) / 2, (28 - dots_->height()) / 2);
    dots_->setVisible(stand == Stand::active);
}

void ProcessingStatusCircle::setStand(Stand stand) {
    stand_ = stand;
    dots_->setVisible(stand == Stand::active);
    update();
}

void ProcessingStatusCircle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, 28, 28);
    if (stand_ == Stand::delivered) {
        painter.fillPath(KavrelShapes::circle(frame), KavrelColor::redSignal.color());
        // The line width scales with the check: size 16 gives about 1.67, and size 14 below gives
        // about 1.46.
        KavrelCheckShape::stroke(painter, frame, 16, 16 * 2.5 / 24, KavrelColor::textOnRed.color());
        return;
    }
    painter.fillPath(KavrelShapes::circle(frame), KavrelColor::canvas.color());
    KavrelShapes::strokeInsideCircle(painter, frame, 1, KavrelColor::hairline.color());
    // The active stand matches neither branch: only the base disc is painted, and the child dots
    // fill it.
    if (stand_ == Stand::done) {
        KavrelCheckShape::stroke(painter, frame, 14, 14 * 2.5 / 24, KavrelColor::redSignal.color());
    } else if (stand_ == Stand::pending) {
        painter.fillPath(KavrelShapes::circle(QRectF(10, 10, 8, 8)), KavrelColor::controlOff.color());
    }
}

}  // namespace kavrel
