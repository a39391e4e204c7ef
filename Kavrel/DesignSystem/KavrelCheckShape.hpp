#pragma once

#include <QPainterPath>
#include <QRectF>

namespace kavrel {

/// The check mark of a 24-unit icon grid scaled to a frame: an open polyline through
/// (20, 6), (9, 17) and (4, 12) in units of width / 24, from the frame's top-left corner.
struct KavrelCheckShape {
    static QPainterPath path(const QRectF& rect);
    /// Strokes the mark of side `size` centred in `rect` (round caps and joins).
    static void stroke(QPainter& painter, const QRectF& rect, double size, double lineWidth, const QColor& color);
};

}  // namespace kavrel
