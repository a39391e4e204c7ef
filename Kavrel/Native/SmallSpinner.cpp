/*
 * Paints a faint full ring with an opaque arc over it, turned by the animation's phase at the
 * moment of painting. The animation runs only between show and hide, and not at all under reduced
 * motion.
 */
#include "Kavrel/Native/SmallSpinner.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/Native/AmbientAnimation.hpp"

#include <QPainter>

namespace kavrel {

SmallSpinner::SmallSpinner(QWidget* parent) : QWidget(parent), turn_(new AmbientAnimation(this, framesPerSecond)) {
    setFixedSize(sizeHint());
    setAccessibleName(QString());
}

void SmallSpinner::showEvent(QShowEvent*) {
    if (!KavrelMotion::reduceMotion()) {
        turn_->start();
    }
}

void SmallSpinner::hideEvent(QHideEvent*) { turn_->stop(); }

void SmallSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 2 leaves room for the pen, which reaches 1 beyond the outline.
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = KavrelColor::textSecondary.color();
    track.setAlphaF(0.25);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(area);
    painter.setPen(QPen(KavrelColor::textSecondary.color(), 2, Qt::SolidLine, Qt::RoundCap));
    // Angles count in sixteenths of a degree, counterclockwise, so the minus turns the arc
    // clockwise; phase 0 starts it at twelve o'clock.
    const int start = static_cast<int>(-turn_->phase(1000) * 360 * 16);
    painter.drawArc(area, start + 90 * 16, -100 * 16);
}

}  // namespace kavrel
