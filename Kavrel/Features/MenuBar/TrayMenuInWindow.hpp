#pragma once

#include <QAbstractButton>
#include <QFrame>

class QAction;
class QMenu;
class QStyleOptionMenuItem;

namespace kavrel {

/// The tray's menu as a part of a window rather than a window of its own: its rows (the menu's
/// actions, so their texts and greyed rows follow the menu's) drawn as the desktop style draws a
/// menu, on a panel inside the window, above everything else in it. A row that acts, Escape, or
/// a press anywhere else in the window closes it; the arrow keys move between the rows.
class TrayMenuInWindow final : public QFrame {
    Q_OBJECT
public:
    /// The rows of `menu`, inside `window`; hidden until `showAt`.
    TrayMenuInWindow(const QMenu& menu, QWidget* window);

    /// Shows the rows at `position` (in the window), kept inside the window, and gives the first
    /// one that acts the keyboard.
    void showAt(QPoint position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

/// One row of `TrayMenuInWindow`: an action of the menu, drawn as a menu's entry, marked under
/// the pointer and with the keyboard's focus.
class TrayMenuRow final : public QAbstractButton {
    Q_OBJECT
public:
    TrayMenuRow(QAction* action, QWidget* parent);

    QAction* action() const { return action_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QStyleOptionMenuItem entryOption() const;
    void followAction();

    QAction* action_;
};

}  // namespace kavrel
