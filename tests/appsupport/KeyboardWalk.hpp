#pragma once

#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"

#include <QApplication>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <functional>

namespace kavrel::test {

/// Presses Tab, as a user does, until `target` has the focus; false when it never comes within
/// `maxStops` presses.
inline bool tabTo(QWidget* window, QWidget* target, int maxStops = 60) {
    // A screen just put in place shows its children one turn of the event loop later.
    if (!QTest::qWaitFor([target] { return target->isVisible(); }, 5000)) return false;
    for (int i = 0; i < maxStops && QApplication::focusWidget() != target; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

/// Presses Tab once round the window, as a user does, and calls `atStop` with each control the
/// focus comes to, until it comes back to one it had (at most `maxStops` presses). False when the
/// focus went nowhere.
inline bool tabRound(QWidget* window, const std::function<void(QWidget*)>& atStop, int maxStops = 120) {
    QSet<QWidget*> seen;
    for (int i = 0; i < maxStops; ++i) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before ? before : window, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return false;
        if (seen.contains(focus)) return true;
        seen.insert(focus);
        atStop(focus);
    }
    return true;
}

/// A key pressed on whatever has the focus.
inline void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

/// Whether the focused widget shows that it has the focus: a ring of its own, or the ring of the
/// text field it types for. Anything else is a Tab stop the user cannot see.
inline bool showsFocus(QWidget* focus) {
    if (auto* pressable = qobject_cast<KavrelPressable*>(focus)) return pressable->focusRing()->isShown();
    if (auto* ring = focus->findChild<KavrelFocusRing*>(QString(), Qt::FindDirectChildrenOnly)) return ring->isShown();
    for (QWidget* w = focus->parentWidget(); w; w = w->parentWidget()) {
        if (auto* field = qobject_cast<KavrelTextField*>(w)) return QTest::qWaitFor([field] { return field->focusRingOpacity() > 0; }, 1000);
    }
    return false;
}

}  // namespace kavrel::test
