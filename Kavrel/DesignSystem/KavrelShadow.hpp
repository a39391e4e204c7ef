#pragma once

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"

#include <QColor>
#include <QMarginsF>
#include <array>

class QPainter;
class QPainterPath;

namespace kavrel {

/// The three elevation tiers.
enum class KavrelShadow { e1, e2, e3 };

/// One of the two stacked shadows of a tier.
struct KavrelShadowLayer {
    QColor color;
    double radius;  ///< blur radius in points
    double y;       ///< downward offset in points
};

/// The two shadows of `tier` in `scheme`; the first is drawn first.
std::array<KavrelShadowLayer, 2> kavrelShadowLayers(KavrelShadow tier, KavrelScheme scheme);
/// How far `layer`'s blur reaches beyond its shape on each side, before its offset, in points.
double kavrelShadowReach(const KavrelShadowLayer& layer);

class KavrelShadowCache;

/// Paints the shadows of a shape; the blurred images are cached.
namespace KavrelShadowPainter {

/// Paints both shadows of `tier` (current appearance) for `shape`, in the painter's coordinates,
/// from the images shared by every small shape.
void paint(QPainter& painter, const QPainterPath& shape, KavrelShadow tier);
/// The same from `cache`: a large surface that comes and goes keeps its images in a cache of its
/// own and lets go of them when it leaves.
void paint(QPainter& painter, const QPainterPath& shape, KavrelShadow tier, KavrelShadowCache& cache);
/// How far the tier's shadows reach beyond the shape on each side.
QMarginsF outset(KavrelShadow tier);

}  // namespace KavrelShadowPainter

}  // namespace kavrel
