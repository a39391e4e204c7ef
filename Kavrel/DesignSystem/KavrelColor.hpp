/*
 * Defines the palette as compile-time constants that pair a name with a light and a dark ARGB
 * value. A caller holds an entry and asks it for a QColor when painting: color() reads the shared
 * effective scheme and resolve() picks the value, so no resolved colour is stored here. The
 * constants are declared in the class, defined below it with helpers that pack alpha and RGB, and
 * listed again in all(), so a new palette colour goes in all three places.
 */
#pragma once

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"

#include <QColor>
#include <span>
#include <string_view>

namespace kavrel {

/// One colour of the palette: a light and a dark value (ARGB), resolved at paint time against
/// the effective appearance. Widgets keep the `KavrelColor`, never the resolved `QColor`.
class KavrelColor {
public:
    // Being constexpr, it lets the palette be built at compile time, so no entry depends on the
    // order in which static objects are initialised.
    constexpr KavrelColor(const char* name, QRgb light, QRgb dark) : name_(name), light_(light), dark_(dark) {}

    const char* name() const { return name_; }
    // fromRgba keeps the alpha byte; QColor's constructor from a QRgb would drop it and make the
    // translucent entries opaque.
    QColor light() const { return QColor::fromRgba(light_); }
    QColor dark() const { return QColor::fromRgba(dark_); }
    // Any scheme other than dark gets the light value.
    QColor resolve(KavrelScheme scheme) const { return scheme == KavrelScheme::dark ? dark() : light(); }
    /// The value for the current effective appearance.
    QColor color() const { return resolve(KavrelAppearance::shared().effective()); }

    // The name counts too: grouped and disabledSurface hold the same two values but are not equal.
    // It is compared as text, because equal literals may have different addresses.
    friend constexpr bool operator==(const KavrelColor& a, const KavrelColor& b) {
        return a.light_ == b.light_ && a.dark_ == b.dark_ && std::string_view(a.name_) == std::string_view(b.name_);
    }

    // Declared const here and defined constexpr below, since the class is still incomplete in its
    // own body and cannot hold constexpr objects of its own type.
    static const KavrelColor canvas, grouped, card, pillSurface, selected, dangerSubtle, pressed,
        ghostSurface, ghostPressed, disabledSurface, skeletonHi, controlOff, hairline, hairlineDashed,
        hairlineStrong, hairlineDanger, borderControl, textPrimary, textSecondary, textTertiary,
        textDanger, textDangerOnSubtle, textSignal, textOnRed, textOnSignal, textOnAccent,
        textDisabled, redAction, redActionPressed, redSignal, redSignalPressed, iconChip,
        controlAccent, controlAccentPressed, switchThumbOn, switchThumbOff, focusRing, scrim;
    /// A fully transparent entry, for "no background" and "no border".
    static const KavrelColor clear;

    /// The 38 palette entries, in the palette's order.
    static std::span<const KavrelColor* const> all();

private:
    // Only the pointer is kept, so the text must outlive the entry; the string literals used below
    // last for the whole program.
    const char* name_;
    QRgb light_;
    QRgb dark_;
};

namespace palette_detail {
// Forces the alpha byte to FF, whatever the top byte of the value holds.
constexpr QRgb rgb(unsigned value) { return 0xFF000000u | value; }
// Opacity must lie within 0 to 1. Adding 0.5 rounds to the nearest alpha step: 0.14 gives 35.7 +
// 0.5, cut to 36, or 0x24. The mask keeps stray high bits of the value out of the alpha.
constexpr QRgb rgba(unsigned value, double opacity) {
    return (unsigned(opacity * 255.0 + 0.5) << 24) | (value & 0xFFFFFFu);
}
constexpr QRgb white(double opacity) { return rgba(0xFFFFFF, opacity); }
}  // namespace palette_detail

// clang-format off
inline constexpr KavrelColor KavrelColor::canvas{"canvas", palette_detail::rgb(0xFFFFFF), palette_detail::rgb(0x1D1B18)};
// The dark value equals card's, so in dark mode the fill alone does not set a card apart from this
// ground.
inline constexpr KavrelColor KavrelColor::grouped{"grouped", palette_detail::rgb(0xF4F3F0), palette_detail::rgb(0x26231E)};
inline constexpr KavrelColor KavrelColor::card{"card", palette_detail::rgb(0xFFFFFF), palette_detail::rgb(0x26231E)};
inline constexpr KavrelColor KavrelColor::pillSurface{"pillSurface", palette_detail::rgb(0xFFFFFF), palette_detail::rgb(0x201E1B)};
inline constexpr KavrelColor KavrelColor::selected{"selected", palette_detail::rgb(0xF5F1E8), palette_detail::rgb(0x2D2B28)};
inline constexpr KavrelColor KavrelColor::dangerSubtle{"dangerSubtle", palette_detail::rgb(0xFBF0ED), palette_detail::rgb(0x341E1A)};
inline constexpr KavrelColor KavrelColor::pressed{"pressed", palette_detail::rgb(0xF4F3F0), palette_detail::rgb(0x2A2721)};
inline constexpr KavrelColor KavrelColor::ghostSurface{"ghostSurface", palette_detail::rgb(0xF1F0EF), palette_detail::rgb(0x2B2926)};
inline constexpr KavrelColor KavrelColor::ghostPressed{"ghostPressed", palette_detail::rgb(0xE7E5E1), palette_detail::rgb(0x383630)};
inline constexpr KavrelColor KavrelColor::disabledSurface{"disabledSurface", palette_detail::rgb(0xF4F3F0), palette_detail::rgb(0x26231E)};
inline constexpr KavrelColor KavrelColor::skeletonHi{"skeletonHi", palette_detail::rgb(0xE4E1DB), palette_detail::rgb(0x312E29)};
inline constexpr KavrelColor KavrelColor::controlOff{"controlOff", palette_detail::rgb(0xD8D5CF), palette_detail::rgb(0x454340)};
// Opaque in light but white at alpha 36 in dark, where the line takes its tone from whatever is
// painted beneath it.
inline constexpr KavrelColor KavrelColor::hairline{"hairline", palette_detail::rgb(0xE7E5E1), palette_detail::white(0.14)};
inline constexpr KavrelColor KavrelColor::hairlineDashed{"hairlineDashed", palette_detail::rgb(0xE1DED8), palette_detail::white(0.18)};
inline constexpr KavrelColor KavrelColor::hairlineStrong{"hairlineStrong", palette_detail::rgb(0x201E1B), palette_detail::white(0.55)};
inline constexpr KavrelColor KavrelColor::hairlineDanger{"hairlineDanger", palette_detail::rgb(0xF2DCD6), palette_detail::rgba(0xFF8A82, 0.28)};
inline constexpr KavrelColor KavrelColor::borderControl{"borderControl", palette_detail::rgba(0x201E1B, 0.16), palette_detail::white(0.22)};
inline constexpr KavrelColor KavrelColor::textPrimary{"textPrimary", palette_detail::rgb(0x201E1B), palette_detail::rgb(0xFFFFFF)};
inline constexpr KavrelColor KavrelColor::textSecondary{"textSecondary", palette_detail::rgb(0x6F6C66), palette_detail::rgb(0xBAB6AE)};
// Shares its light value with textDisabled; the two differ only in dark, at 0.45 against 0.40.
inline constexpr KavrelColor KavrelColor::textTertiary{"textTertiary", palette_detail::rgb(0xA3A099), palette_detail::white(0.45)};
inline constexpr KavrelColor KavrelColor::textDanger{"textDanger", palette_detail::rgb(0xE2261B), palette_detail::rgb(0xFF8A82)};
inline constexpr KavrelColor KavrelColor::textDangerOnSubtle{"textDangerOnSubtle", palette_detail::rgb(0xD42117), palette_detail::rgb(0xFF8A82)};
inline constexpr KavrelColor KavrelColor::textSignal{"textSignal", palette_detail::rgb(0xFF3B30), palette_detail::rgb(0xFF3B30)};
inline constexpr KavrelColor KavrelColor::textOnRed{"textOnRed", palette_detail::rgb(0xFFFFFF), palette_detail::rgb(0xFFFFFF)};
// The same in both schemes, as redSignal is too.
inline constexpr KavrelColor KavrelColor::textOnSignal{"textOnSignal", palette_detail::rgb(0x201E1B), palette_detail::rgb(0x201E1B)};
// Flips together with controlAccent: white on 201E1B in light, 201E1B on white in dark. Changing
// one without the other can hide the check mark of a checkbox.
inline constexpr KavrelColor KavrelColor::textOnAccent{"textOnAccent", palette_detail::rgb(0xFFFFFF), palette_detail::rgb(0x201E1B)};
inline constexpr KavrelColor KavrelColor::textDisabled{"textDisabled", palette_detail::rgb(0xA3A099), palette_detail::white(0.40)};
inline constexpr KavrelColor KavrelColor::redAction{"redAction", palette_detail::rgb(0xE2261B), palette_detail::rgb(0xE2261B)};
inline constexpr KavrelColor KavrelColor::redActionPressed{"redActionPressed", palette_detail::rgb(0xC81D14), palette_detail::rgb(0xC81D14)};
inline constexpr KavrelColor KavrelColor::redSignal{"redSignal", palette_detail::rgb(0xFF3B30), palette_detail::rgb(0xFF3B30)};
inline constexpr KavrelColor KavrelColor::redSignalPressed{"redSignalPressed", palette_detail::rgb(0xE2261B), palette_detail::rgb(0xE2261B)};
inline constexpr KavrelColor KavrelColor::iconChip{"iconChip", palette_detail::rgb(0xFFFFFF), palette_detail::rgb(0xFFFFFF)};
inline constexpr KavrelColor KavrelColor::controlAccent{"controlAccent", palette_detail::rgb(0x201E1B), palette_detail::rgb(0xFFFFFF)};
inline constexpr KavrelColor KavrelColor::controlAccentPressed{"controlAccentPressed", palette_detail::rgb(0x3A3733), palette_detail::rgb(0xE7E5E1)};
inline constexpr KavrelColor KavrelColor::switchThumbOn{"switchThumbOn", palette_detail::rgb(0xFFFFFF), palette_detail::rgb(0x201E1B)};
inline constexpr KavrelColor KavrelColor::switchThumbOff{"switchThumbOff", palette_detail::rgb(0xFFFFFF), palette_detail::rgb(0xFFFFFF)};
inline constexpr KavrelColor KavrelColor::focusRing{"focusRing", palette_detail::rgb(0xFF3B30), palette_detail::rgb(0xFF3B30)};
// Translucent in both schemes: alpha 115 in light and 140 in dark.
inline constexpr KavrelColor KavrelColor::scrim{"scrim", palette_detail::rgba(0x201E1B, 0.45), palette_detail::rgba(0x000000, 0.55)};
// Not part of all(), so code that walks the palette does not meet it.
inline constexpr KavrelColor KavrelColor::clear{"clear", 0x00000000u, 0x00000000u};
// clang-format on

}  // namespace kavrel
