#pragma once

namespace kavrel {

/// The six looks of a text button.
enum class KavrelButtonVariant { primary, secondary, ghost, quiet, signal, destructive };

/// The three sizes of a text button.
enum class KavrelButtonSize { xl, m, s };

/// What a text button looks like: variant, size and whether it fills its container's width.
struct KavrelButtonStyle {
    KavrelButtonVariant variant = KavrelButtonVariant::primary;
    KavrelButtonSize size = KavrelButtonSize::m;
    bool fullWidth = false;

    friend bool operator==(const KavrelButtonStyle&, const KavrelButtonStyle&) = default;
};

}  // namespace kavrel
