/*
 * Fixes the fill and border colours and leaves radius and shadow to the caller.
 */
#include "Kavrel/DesignSystem/FloatingPanelSurface.hpp"

namespace kavrel {

FloatingPanelSurface::FloatingPanelSurface(double radius, KavrelShadow shadow, QWidget* parent)
    : KavrelSurface(Look{KavrelColor::card, radius, KavrelColor::hairline, shadow}, parent) {}

}  // namespace kavrel
