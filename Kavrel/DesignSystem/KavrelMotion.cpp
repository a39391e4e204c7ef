/*
 * Builds the easing curves as single Bezier segments and passes on the shared reduced-motion
 * setting.
 */
#include "Kavrel/DesignSystem/KavrelMotion.hpp"

#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"

#include <QPointF>

namespace kavrel::KavrelMotion {
namespace {

QEasingCurve cubic(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) by itself; ending at (1, 1) makes the curve finish at full
    // progress.
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

}  // namespace

QEasingCurve standard() { return cubic({0.25, 0.1}, {0.25, 1.0}); }
QEasingCurve entrance() { return cubic({0.16, 1.0}, {0.3, 1.0}); }

bool reduceMotion() { return KavrelReducedMotion::shared().isOn(); }

}  // namespace kavrel::KavrelMotion
