/*
 * Turns the named presets into plain KavrelButtonStyle values through implicit conversion, so a
 * preset can be passed wherever a style is expected.
 */
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"

namespace kavrel {

PrimaryButtonStyle::operator KavrelButtonStyle() const {
    // The braces fill the style in its declaration order: variant, size, fullWidth.
    return {prominent ? KavrelButtonVariant::primary : KavrelButtonVariant::secondary, KavrelButtonSize::m, false};
}

SecondaryButtonStyle::operator KavrelButtonStyle() const {
    return {KavrelButtonVariant::secondary, KavrelButtonSize::m, false};
}

V7GhostButtonStyle::operator KavrelButtonStyle() const {
    return {KavrelButtonVariant::quiet, KavrelButtonSize::m, true};
}

V7BigCTAStyle::operator KavrelButtonStyle() const {
    return {fill == Fill::ink ? KavrelButtonVariant::primary : KavrelButtonVariant::destructive, KavrelButtonSize::xl,
            true};
}

}  // namespace kavrel
