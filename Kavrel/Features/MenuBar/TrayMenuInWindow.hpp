#pragma once

#include <QFrame>

class QMenu;

namespace kavrel {

/// The tray's menu as a part of a window rather than a window of its own: its rows (the menu's
/// actions, so their texts and greyed rows follow the menu's) on a panel inside the window,
/// above everything else in it. A row that acts, Escape, or a press anywhere else in the window
/// closes it.
class TrayMenuInWindow final : public QFrame {
    Q_OBJECT
public:
    /// The rows of `menu`, inside `window`; hidden until `showAt`.
    TrayMenuInWindow(const QMenu& menu, QWidget* window);

    /// Shows the rows at `position` (in the window), kept inside the window, and gives them
    /// the keyboard.
    void showAt(QPoint position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kavrel
