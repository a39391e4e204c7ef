/*
 * Builds the outlines that controls fill and stroke, and draws borders that stay inside them. One
 * corner curve, written in units of the radius, is mapped onto the four corners of a rectangle. A
 * capsule is that rectangle at the largest radius that fits, and a circle is a plain ellipse. The
 * border functions shrink the rectangle by half the pen width and share one stroking helper.
 */
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <functional>

namespace kavrel::KavrelShapes {
namespace {

// One continuous corner in corner-relative units: u runs along the edge arriving at the corner,
// v along the edge leaving it, both measured from the corner in multiples of the radius.
constexpr double reach = 1.52866483;

using Map = std::function<QPointF(double u, double v)>;

// Draws a straight line from the path's current point to where the curve begins, then the curve
// itself, so calls must follow the outline in order.
void corner(QPainterPath& path, const Map& at) {
    path.lineTo(at(reach, 0));
    path.cubicTo(at(1.08849323, 0), at(0.86840689, 0), at(0.66993427, 0.06549600));
    path.lineTo(at(0.63149399, 0.07491100));
    path.cubicTo(at(0.37282392, 0.16905899), at(0.16906013, 0.37282401), at(0.07491100, 0.63149399));
    path.lineTo(at(0.06549600, 0.66993427));
    path.cubicTo(at(0, 0.86840701), at(0, 1.08849299), at(0, reach));
}

}  // namespace

QPainterPath continuousRect(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    // Each corner uses reach * r of both its edges, and two must fit on the shorter side: a 100 by
    // 40 rectangle asked for 24 gets 20 / 1.5287, about 13.1.
    const double r = std::min(radius, std::min(rect.width(), rect.height()) / 2.0 / reach);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const double l = rect.left(), t = rect.top(), ri = rect.right(), b = rect.bottom();
    path.moveTo(l + reach * r, t);
    // The corners run clockwise from the top right; each map turns u back along the arriving edge
    // and v forward along the leaving one.
    corner(path, [&](double u, double v) { return QPointF(ri - u * r, t + v * r); });
    corner(path, [&](double u, double v) { return QPointF(ri - v * r, b - u * r); });
    corner(path, [&](double u, double v) { return QPointF(l + u * r, b - v * r); });
    corner(path, [&](double u, double v) { return QPointF(l + v * r, t + u * r); });
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    return continuousRect(rect, std::min(rect.width(), rect.height()) / 2.0);
}

QPainterPath circle(const QRectF& rect) {
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

namespace {
void strokePath(QPainter& painter, const QPainterPath& path, double width, const QColor& color) {
    // A pen of width 0 would still draw a one-pixel line in Qt, so it has to be stopped here.
    if (color.alpha() == 0 || width <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}
}  // namespace

void strokeInsideRect(QPainter& painter, const QRectF& rect, double radius, double width, const QColor& color) {
    // A pen is centred on its path, so moving the path in by half the width puts the stroke's
    // outer edge on `rect`. The radius shrinks with it: 24 with width 1 becomes 23.5.
    const double h = width / 2.0;
    strokePath(painter, continuousRect(rect.adjusted(h, h, -h, -h), std::max(0.0, radius - h)), width, color);
}

void strokeInsideCapsule(QPainter& painter, const QRectF& rect, double width, const QColor& color) {
    const double h = width / 2.0;
    strokePath(painter, capsule(rect.adjusted(h, h, -h, -h)), width, color);
}

void strokeInsideCircle(QPainter& painter, const QRectF& rect, double width, const QColor& color) {
    const double h = width / 2.0;
    strokePath(painter, circle(rect.adjusted(h, h, -h, -h)), width, color);
}

}  // namespace kavrel::KavrelShapes
