#include "Kavrel/DesignSystem/KavrelShadowCaster.hpp"

#include <cmath>

namespace kavrel {
namespace {

QMargins reachOf(KavrelShadow tier) {
    const QMarginsF outset = KavrelShadowPainter::outset(tier);
    return QMargins(int(std::ceil(outset.left())), int(std::ceil(outset.top())), int(std::ceil(outset.right())),
                    int(std::ceil(outset.bottom())));
}

}  // namespace

KavrelShadowCaster::KavrelShadowCaster(QWidget* target, KavrelShadow tier, Shape shape)
    : KavrelHalo(target, reachOf(tier), {}), tier_(std::make_shared<KavrelShadow>(tier)) {
    // The painter reads the tier through a shared cell so a later change needs no new function.
    auto cell = tier_;
    setPaint([cell, shape = std::move(shape)](QPainter& painter, const QRectF& rect) {
        KavrelShadowPainter::paint(painter, shape(rect), *cell);
    });
}

void KavrelShadowCaster::setTier(KavrelShadow tier) {
    *tier_ = tier;
    setReach(reachOf(tier));
}

}  // namespace kavrel
