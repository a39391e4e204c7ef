#pragma once

#include <QList>

class QWidget;

namespace kavrel {

/// Where the keyboard starts on a dialog or a screen: its first text field, else its default
/// action, so that what the user types at once lands somewhere.
namespace KavrelFirstFocus {

/// The controls inside `container` that Tab stops at, in the window's focus chain.
QList<QWidget*> tabStops(const QWidget* container);
/// The first of them that takes text; null when none does.
QWidget* firstField(const QWidget* container);
/// Each time `screen` is shown, gives the focus to its first text field, else to `fallback`
/// (its default action; nothing when null). A window restored from the task bar keeps its focus.
void onAppearing(QWidget* screen, QWidget* fallback = nullptr);

}  // namespace KavrelFirstFocus

}  // namespace kavrel
