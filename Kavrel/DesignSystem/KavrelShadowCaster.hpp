#pragma once

#include "Kavrel/DesignSystem/KavrelHalo.hpp"
#include "Kavrel/DesignSystem/KavrelShadow.hpp"

#include <QPainterPath>
#include <memory>

namespace kavrel {

/// Casts the elevation shadow of another widget (`kavrelShadow(_:)`), as a halo under it.
class KavrelShadowCaster final : public KavrelHalo {
    Q_OBJECT
public:
    /// The shape for the target's rectangle (given in the painter's coordinates).
    using Shape = std::function<QPainterPath(const QRectF&)>;

    KavrelShadowCaster(QWidget* target, KavrelShadow tier, Shape shape);

    KavrelShadow tier() const { return *tier_; }
    void setTier(KavrelShadow tier);
    /// `kavrelShadow(_:enabled:)`: false draws no shadow at all.
    void setShadowEnabled(bool enabled) { setActive(enabled); }
    bool shadowEnabled() const { return isActive(); }

private:
    std::shared_ptr<KavrelShadow> tier_;
};

}  // namespace kavrel
