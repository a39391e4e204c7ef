/*
 * Builds the small icon buttons through one private helper, while the public functions choose
 * icon, tint, text and object name. Arrows have a state that can change later: arrow() ends in
 * setArrowAvailable(), so a fresh button and an updated one get their tint and enabled flag by the
 * same path.
 */
#include "Kavrel/Features/Templates/BuilderIconButtons.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"

namespace kavrel::BuilderIconButtons {
namespace {

// The fourth argument is 8 above the icon size: 18 for the x of 10, 20 for an arrow of 12, 21 for
// the info icon of 13.
PlainButton* iconButton(Lucide icon, double size, KavrelColor tint, const QString& tooltip, std::function<void()> action) {
    auto* button = PlainButton::icon(icon, size, tint, size + 8, tooltip, std::move(action));
    button->setToolTip(tooltip);
    return button;
}

}  // namespace

PlainButton* remove(std::function<void()> action) {
    auto* button = iconButton(Lucide::x, 10, KavrelColor::textSecondary, KavrelCopy::shared().text("mac.delete"),
                              std::move(action));
    button->setObjectName(QStringLiteral("builderRemove"));
    return button;
}

PlainButton* arrow(ArrowDirection direction, bool disabled, std::function<void()> action) {
    const bool up = direction == ArrowDirection::up;
    auto* button = iconButton(up ? Lucide::chevronUp : Lucide::chevronDown, 12,
                              disabled ? KavrelColor::textTertiary : KavrelColor::textSecondary,
                              up ? KavrelCopy::shared().text("mac.tb_up") : KavrelCopy::shared().text("mac.tb_down"),
                              std::move(action));
    button->setObjectName(up ? QStringLiteral("sectionUp") : QStringLiteral("sectionDown"));
    setArrowAvailable(button, !disabled);
    return button;
}

// The tint is skipped when the button holds no KavrelIcon; the enabled flag is set either way. A
// disabled Qt widget gets no mouse or key input, so the action given to arrow() can stay in place.
void setArrowAvailable(PlainButton* arrow, bool available) {
    if (auto* icon = arrow->findChild<KavrelIcon*>())
        icon->setTint(available ? KavrelColor::textSecondary : KavrelColor::textTertiary);
    arrow->setEnabled(available);
}

PlainButton* info(std::function<void()> action) {
    auto* button = iconButton(Lucide::info, 13, KavrelColor::textSecondary, KavrelCopy::shared().text("mac.tb_explanation"),
                              std::move(action));
    button->setObjectName(QStringLiteral("builderInfo"));
    return button;
}

}  // namespace kavrel::BuilderIconButtons
