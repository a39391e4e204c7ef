#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"

namespace kavrel {

/// A floating panel's surface (`FloatingPanelModifier`): `card` background, corners of `radius`,
/// a hairline border and the given shadow tier. The content keeps its own size and padding.
class FloatingPanelSurface final : public KavrelSurface {
    Q_OBJECT
public:
    FloatingPanelSurface(double radius, KavrelShadow shadow, QWidget* parent = nullptr);
};

}  // namespace kavrel
