#pragma once

#include "Kavrel/DesignSystem/KavrelButtonStyle.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

namespace kavrel {

class KavrelModalModifier;

/// The application's own questions and notices (quitting while recording, updates): one
/// design-system dialog over the main window, replaced by the next one, gone when answered.
class ShellDialog final {
public:
    struct Action {
        QString objectName;
        QString title;
        KavrelButtonVariant variant = KavrelButtonVariant::primary;
        /// Runs after the dialog started to close.
        std::function<void()> run;
    };

    /// Shows the dialog over `window`, replacing one this class showed before.
    static void present(QWidget* window, KavrelModalHost::Options options, QList<Action> actions);
    /// The dialog on screen, if any.
    static KavrelModalHost* current();

private:
    static QPointer<KavrelModalModifier>& presenter();
};

}  // namespace kavrel
