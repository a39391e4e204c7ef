#pragma once

#include "Kavrel/DesignSystem/KavrelButtonStyle.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <optional>

namespace kavrel {

/// The metrics of one button size.
struct KavrelButtonMetrics {
    double minHeight;
    double horizontalPadding;
    KavrelTextFormat label;
};

/// The look of one button in one state: which palette colours it uses, its border and its scale.
/// `KavrelButton` paints with it; it holds no widget.
struct KavrelButtonChrome {
    KavrelButtonStyle style;
    bool isEnabled = true;
    bool pressed = false;
    bool hovering = false;

    static KavrelButtonMetrics metrics(KavrelButtonSize size);

    bool active() const { return pressed || hovering; }
    KavrelColor background(bool active) const;
    KavrelColor foreground() const;
    /// The 1-point border drawn inside the capsule; none for the variants without one.
    std::optional<KavrelColor> border() const;
    bool hasShadow() const { return style.variant == KavrelButtonVariant::signal; }
    /// 0.99 while pressed; 1.03 while hovered for a primary xl; else 1.
    double scale(bool active) const;
    /// The largest scale a button of `style` is drawn at; above 1 it grows beyond its frame.
    static double largestScale(KavrelButtonStyle style);
};

}  // namespace kavrel
