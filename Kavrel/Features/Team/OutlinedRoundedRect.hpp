#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>

namespace kavrel {

/// Fills and outlines the rounded rectangle of `area` with a 1-point border kept sharp (the
/// shape is inset by half a point); returns that inset rectangle, for what is drawn on top.
QRectF paintOutlinedRoundedRect(QPainter& painter, const QRect& area, double radius, const QColor& fill,
                                const QColor& border);

}  // namespace kavrel
