/*
 * Draws the fill first and the outline over it; the painter keeps the antialiasing hint and pen
 * set here.
 */
#include "Kavrel/Features/Team/OutlinedRoundedRect.hpp"

#include <QPainterPath>
#include <QPen>

namespace kavrel {

QRectF paintOutlinedRoundedRect(QPainter& painter, const QRect& area, double radius, const QColor& fill,
                                const QColor& border) {
    painter.setRenderHint(QPainter::Antialiasing);
    // An area of 100 by 40 at the origin becomes 99 by 39 at (0.5, 0.5).
    const QRectF bounds = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    return bounds;
}

}  // namespace kavrel
