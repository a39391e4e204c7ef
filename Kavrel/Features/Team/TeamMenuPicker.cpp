/*
 * Draws a fixed-size picker field and opens a menu of its options below it on a click. Choosing an
 * entry stores the value, repaints the field and then reports it to the callback. The label, the
 * menu's tick and the callback go by selection_, in which none is a value like any other.
 */
#include "Kavrel/Features/Team/TeamMenuPicker.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"
#include "Kavrel/Features/Team/OutlinedRoundedRect.hpp"

#include <QEvent>
#include <QMenu>
#include <QPainter>

namespace kavrel {

TeamMenuPicker::TeamMenuPicker(std::vector<Option> options, std::optional<QString> selection, double width,
                               std::function<void(std::optional<QString>)> onPick, QWidget* parent)
    : KavrelPressable(parent), options_(std::move(options)), selection_(std::move(selection)),
      onPick_(std::move(onPick)) {
    setFixedSize(int(width), 30);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Built anew for each click so that its tick matches the current selection, and deleted on
        // closing; otherwise the menus would pile up as children of the picker.
        QMenu* menu = makeMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

// The first option with an equal value wins. Two empty optionals are equal, so an option without a
// value shows its label when the selection is none.
QString TeamMenuPicker::shownLabel() const {
    for (const auto& option : options_)
        if (option.value == selection_) return option.label;
    return {};
}

QMenu* TeamMenuPicker::makeMenu() {
    auto* menu = new QMenu(this);
    for (const auto& option : options_) {
        QAction* action = menu->addAction(option.label);
        action->setCheckable(true);
        action->setChecked(option.value == selection_);
        connect(action, &QAction::triggered, this, [this, value = option.value] { pick(value); });
    }
    return menu;
}

// The value is stored before the callback runs, so code there that asks selection() gets the new
// one. Picking the option already chosen reports it again.
void TeamMenuPicker::pick(std::optional<QString> value) {
    selection_ = std::move(value);
    setAccessibleDescription(shownLabel());
    update();
    if (onPick_) onPick_(selection_);
}

void TeamMenuPicker::changeEvent(QEvent* event) {
    KavrelPressable::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

void TeamMenuPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds =
        paintOutlinedRoundedRect(painter, rect(), 8, (hovering() && isEnabled() ? KavrelColor::pressed : KavrelColor::card).color(),
                                 KavrelColor::borderControl.color());
    const KavrelColor& ink = isEnabled() ? KavrelColor::textPrimary : KavrelColor::textDisabled;
    // The text stops 26 before the right edge and the icon's box begins at 22, which leaves a gap
    // of 4.
    KavrelTextPainter::drawLine(painter, bounds.adjusted(10, 0, -26, 0), shownLabel(),
                                KavrelTextFormat::of(KavrelTextStyle::subtext), ink.color());
    KavrelIcon::paint(painter, QRectF(bounds.right() - 22, 0, 16, height()), Lucide::chevronsUpDown, 12,
                      KavrelColor::textSecondary.color());
}

}  // namespace kavrel
