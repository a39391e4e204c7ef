#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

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

/// A key pressed on whatever has the focus.
inline void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

}  // namespace kavrel::test
