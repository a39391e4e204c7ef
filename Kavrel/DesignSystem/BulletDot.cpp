/*
 * Paints one filled circle across a widget fixed at the given diameter, asking the palette for the
 * accent colour at each paint.
 */
#include "Kavrel/DesignSystem/BulletDot.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QPainter>

namespace kavrel {

BulletDot::BulletDot(int diameter, QWidget* parent) : QWidget(parent) { setFixedSize(diameter, diameter); }

void BulletDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KavrelColor::controlAccent.color());
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace kavrel
