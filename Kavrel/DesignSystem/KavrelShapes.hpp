#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;
class QColor;

namespace kavrel {

/// The shapes the controls are drawn with. Rounded shapes use continuous corners: the curve
/// eases into the straight edge instead of meeting it at a circle's tangent.
namespace KavrelShapes {

/// A rounded rectangle with continuous corners of `radius`.
QPainterPath continuousRect(const QRectF& rect, double radius);
/// A capsule with continuous ends: the rounded rectangle whose radius is half the short side.
QPainterPath capsule(const QRectF& rect);
QPainterPath circle(const QRectF& rect);

/// A border of `width` drawn inside the continuous rectangle's edge.
void strokeInsideRect(QPainter& painter, const QRectF& rect, double radius, double width, const QColor& color);
void strokeInsideCapsule(QPainter& painter, const QRectF& rect, double width, const QColor& color);
void strokeInsideCircle(QPainter& painter, const QRectF& rect, double width, const QColor& color);

}  // namespace KavrelShapes

}  // namespace kavrel
