/*
 * Lists the palette as pointers to the constants themselves, so walking it copies no colour.
 */
#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <array>

namespace kavrel {

std::span<const KavrelColor* const> KavrelColor::all() {
    // Static storage keeps the returned span valid. A size above the number of initialisers would
    // leave null pointers at the end; one below would not compile.
    static constexpr std::array<const KavrelColor*, 38> entries{
        &canvas, &grouped, &card, &pillSurface, &selected, &dangerSubtle, &pressed, &ghostSurface,
        &ghostPressed, &disabledSurface, &skeletonHi, &controlOff, &hairline, &hairlineDashed,
        &hairlineStrong, &hairlineDanger, &borderControl, &textPrimary, &textSecondary, &textTertiary,
        &textDanger, &textDangerOnSubtle, &textSignal, &textOnRed, &textOnSignal, &textOnAccent,
        &textDisabled, &redAction, &redActionPressed, &redSignal, &redSignalPressed, &iconChip,
        &controlAccent, &controlAccentPressed, &switchThumbOn, &switchThumbOff, &focusRing, &scrim};
    return entries;
}

}  // namespace kavrel
