/*
 * Maps a button's style and state to its measures, colours, border and scale, holding no widget
 * and no animation. `KavrelButton` builds one whenever it needs an answer, and asks for the rest
 * and the active background separately so that it can blend them. For the colours, being disabled
 * outranks the variant.
 */
#include "Kavrel/DesignSystem/KavrelButtonChrome.hpp"

namespace kavrel {

// The label's last argument follows the font size: -0.085 at 17 and -0.075 at 15. The return after
// the switch serves only a value outside the enumeration.
KavrelButtonMetrics KavrelButtonChrome::metrics(KavrelButtonSize size) {
    switch (size) {
        case KavrelButtonSize::xl: return {56, 28, KavrelTextFormat::inter(17, 600, false, 17 * -0.005)};
        case KavrelButtonSize::m: return {48, 20, KavrelTextFormat::inter(17, 600, false, 17 * -0.005)};
        case KavrelButtonSize::s: return {36, 16, KavrelTextFormat::inter(15, 600, false, 15 * -0.005)};
    }
    return {48, 20, KavrelTextFormat::inter(17, 600)};
}

KavrelColor KavrelButtonChrome::background(bool active) const {
    // Checked first, so a disabled button looks the same in every variant, active or not.
    if (!isEnabled) return KavrelColor::disabledSurface;
    switch (style.variant) {
        case KavrelButtonVariant::primary: return active ? KavrelColor::controlAccentPressed : KavrelColor::controlAccent;
        case KavrelButtonVariant::secondary: return active ? KavrelColor::pressed : KavrelColor::canvas;
        case KavrelButtonVariant::ghost: return active ? KavrelColor::ghostPressed : KavrelColor::ghostSurface;
        case KavrelButtonVariant::quiet: return active ? KavrelColor::pressed : KavrelColor::clear;
        case KavrelButtonVariant::signal: return active ? KavrelColor::redSignalPressed : KavrelColor::redSignal;
        case KavrelButtonVariant::destructive: return active ? KavrelColor::redActionPressed : KavrelColor::redAction;
    }
    return KavrelColor::clear;
}

KavrelColor KavrelButtonChrome::foreground() const {
    if (!isEnabled) return KavrelColor::textDisabled;
    switch (style.variant) {
        case KavrelButtonVariant::primary: return KavrelColor::textOnAccent;
        case KavrelButtonVariant::secondary: return KavrelColor::textPrimary;
        case KavrelButtonVariant::ghost: return KavrelColor::textPrimary;
        case KavrelButtonVariant::quiet: return KavrelColor::textSecondary;
        case KavrelButtonVariant::signal: return KavrelColor::textOnSignal;
        case KavrelButtonVariant::destructive: return KavrelColor::textOnRed;
    }
    return KavrelColor::textPrimary;
}

std::optional<KavrelColor> KavrelButtonChrome::border() const {
    switch (style.variant) {
        // A disabled secondary button keeps a border, in another colour.
        case KavrelButtonVariant::secondary: return isEnabled ? KavrelColor::borderControl : KavrelColor::hairline;
        case KavrelButtonVariant::signal: return KavrelColor::hairlineDanger;
        default: return std::nullopt;
    }
}

double KavrelButtonChrome::scale(bool active) const {
    // Pressing wins over hovering: an extra-large primary under the pointer goes from 1.03 to 0.99
    // when pressed, not back to 1.
    if (pressed) return 0.99;
    if (active && hovering) return largestScale(style);
    return 1.0;
}

// Depends on the style alone, so `KavrelButton` can tell in advance whether it will ever need an
// overflow. The result is above 1 only for the extra-large primary.
double KavrelButtonChrome::largestScale(KavrelButtonStyle style) {
    return style.variant == KavrelButtonVariant::primary && style.size == KavrelButtonSize::xl ? 1.03 : 1.0;
}

}  // namespace kavrel
