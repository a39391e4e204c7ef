/*
 * Builds an open check mark path scaled to a frame and strokes it centred in a rectangle,
 * restoring the painter's state afterwards.
 */
#include "Kavrel/DesignSystem/KavrelCheckShape.hpp"

#include <QPainter>

namespace kavrel {

QPainterPath KavrelCheckShape::path(const QRectF& rect) {
    // Width alone sets the scale, so the mark never stretches: at width 12, s is 0.5 and the path
    // starts at (10, 3).
    const double s = rect.width() / 24.0;
    QPainterPath path;
    path.moveTo(rect.left() + 20 * s, rect.top() + 6 * s);
    path.lineTo(rect.left() + 9 * s, rect.top() + 17 * s);
    path.lineTo(rect.left() + 4 * s, rect.top() + 12 * s);
    return path;
}

void KavrelCheckShape::stroke(QPainter& painter, const QRectF& rect, double size, double lineWidth, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF frame(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.drawPath(path(frame));
    painter.restore();
}

}  // namespace kavrel
