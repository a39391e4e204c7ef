/*
 * Maps an elevation tier and colour scheme to two blurred layers, and has a cache paint them in
 * order. The reach of a layer, derived from its blur radius, also gives the margins a caller needs
 * around the shape.
 */
#include "Kavrel/DesignSystem/KavrelShadow.hpp"

#include "Kavrel/DesignSystem/KavrelShadowCache.hpp"

#include <algorithm>
#include <cmath>

namespace kavrel {
namespace {

QColor ink(double opacity) {
    QColor c(0x20, 0x1E, 0x1B);
    c.setAlphaF(float(opacity));
    return c;
}

QColor black(double opacity) {
    QColor c(0, 0, 0);
    c.setAlphaF(float(opacity));
    return c;
}

// The blur reaches this many radii beyond the shape.
constexpr double blurReach = 2.5;

}  // namespace

std::array<KavrelShadowLayer, 2> kavrelShadowLayers(KavrelShadow tier, KavrelScheme scheme) {
    const bool dark = scheme == KavrelScheme::dark;
    switch (tier) {
        case KavrelShadow::e1:
            return dark ? std::array{KavrelShadowLayer{black(0.35), 1, 1}, KavrelShadowLayer{black(0.35), 6, 4}}
                        : std::array{KavrelShadowLayer{ink(0.06), 1, 1}, KavrelShadowLayer{ink(0.06), 5, 4}};
        case KavrelShadow::e2:
            return dark ? std::array{KavrelShadowLayer{black(0.40), 3, 2}, KavrelShadowLayer{black(0.50), 16, 14}}
                        : std::array{KavrelShadowLayer{ink(0.06), 2, 2}, KavrelShadowLayer{ink(0.14), 14, 12}};
        case KavrelShadow::e3:
            return dark ? std::array{KavrelShadowLayer{black(0.45), 5, 4}, KavrelShadowLayer{black(0.55), 32, 32}}
                        : std::array{KavrelShadowLayer{ink(0.07), 4, 4}, KavrelShadowLayer{ink(0.22), 30, 28}};
    }
    // Reached only by a value outside the three tiers; the layers then have zero radius and
    // offset.
    return {};
}

// Rounded up, plus one spare point: radius 5 gives ceil(12.5) + 1 = 14.
double kavrelShadowReach(const KavrelShadowLayer& layer) { return std::ceil(layer.radius * blurReach) + 1; }

namespace KavrelShadowPainter {

void paint(QPainter& painter, const QPainterPath& shape, KavrelShadow tier) {
    // One cache serves all calls without a cache of their own, and its images outlive the shapes
    // painted.
    static KavrelShadowCache shared;
    paint(painter, shape, tier, shared);
}

void paint(QPainter& painter, const QPainterPath& shape, KavrelShadow tier, KavrelShadowCache& cache) {
    // The scheme is read at each paint, so a changed appearance shows at the next repaint.
    for (const KavrelShadowLayer& layer : kavrelShadowLayers(tier, KavrelAppearance::shared().effective())) {
        cache.paint(painter, shape, layer);
    }
}

QMarginsF outset(KavrelShadow tier) {
    double left = 0, top = 0, bottom = 0;
    // Takes the larger reach of both schemes, so the margins stay the same when the appearance
    // changes. For e1 the dark layer with radius 6 and offset 4 decides: its reach is 16, giving
    // 16 at the sides, 12 above and 20 below.
    for (KavrelScheme scheme : {KavrelScheme::light, KavrelScheme::dark}) {
        for (const KavrelShadowLayer& layer : kavrelShadowLayers(tier, scheme)) {
            const double reach = kavrelShadowReach(layer);
            left = std::max(left, reach);
            top = std::max(top, reach - layer.y);
            bottom = std::max(bottom, reach + layer.y);
        }
    }
    // Layers are offset only vertically, so left and right share one value.
    return QMarginsF(left, std::max(0.0, top), left, bottom);
}

}  // namespace KavrelShadowPainter

}  // namespace kavrel
