#pragma once

#include "Kavrel/DesignSystem/KavrelButtonStyle.hpp"

namespace kavrel {

// The ready-made button looks the screens name.

/// Prominent: primary, m. Not prominent: secondary, m.
struct PrimaryButtonStyle {
    bool prominent = true;
    operator KavrelButtonStyle() const;
};

/// Secondary, m.
struct SecondaryButtonStyle {
    operator KavrelButtonStyle() const;
};

/// Quiet, m, full width.
struct V7GhostButtonStyle {
    operator KavrelButtonStyle() const;
};

/// The big call to action: primary (ink) or destructive (red), xl, full width. The height comes
/// from the size; `height` is kept for the callers that pass it.
struct V7BigCTAStyle {
    enum class Fill { ink, red };
    Fill fill = Fill::ink;
    double height = 56;
    operator KavrelButtonStyle() const;
};

}  // namespace kavrel
