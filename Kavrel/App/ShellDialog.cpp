/*
 * Shows one dialog at a time over a window. The static guarded pointer remembers the active
 * modifier; present dismisses that one before it shows the next, and the pointer turns null by
 * itself once the modifier is deleted.
 */
#include "Kavrel/App/ShellDialog.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"

namespace kavrel {

QPointer<KavrelModalModifier>& ShellDialog::presenter() {
    static QPointer<KavrelModalModifier> active;
    return active;
}

KavrelModalHost* ShellDialog::current() {
    return presenter() ? presenter()->host() : nullptr;
}

void ShellDialog::present(QWidget* window, KavrelModalHost::Options options, QList<Action> actions) {
    if (auto& previous = presenter()) {
        previous->setPresented(false);
        previous->deleteLater();
    }
    // The button factory needs the modifier that kavrelModal has yet to return, so it reads it
    // from this holder, filled before the dialog is presented.
    auto holder = std::make_shared<QPointer<KavrelModalModifier>>();
    KavrelModalModifier* modifier = kavrelModal(window, std::move(options), nullptr, [holder, actions] {
        QList<QWidget*> buttons;
        const QPointer<KavrelModalModifier> owner = *holder;
        for (const Action& action : actions) {
            // The first action gets the large button, later ones the medium size.
            const bool first = buttons.isEmpty();
            auto* button = new KavrelButton(
                action.title, {action.variant, first ? KavrelButtonSize::xl : KavrelButtonSize::m, true});
            button->setObjectName(action.objectName);
            button->setAccessibleName(action.title);
            // Closes the dialog first, then runs the action, if it has one.
            QObject::connect(button, &QAbstractButton::clicked, button, [owner, run = action.run] {
                if (owner) owner->setPresented(false);
                if (run) run();
            });
            buttons.append(button);
        }
        return buttons;
    });
    *holder = modifier;
    presenter() = modifier;
    modifier->setPresented(true);
}

}  // namespace kavrel
