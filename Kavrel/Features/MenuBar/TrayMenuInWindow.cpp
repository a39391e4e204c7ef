/*
 * Shows a menu's actions as rows of widgets inside an existing window, not as a popup. Each row
 * mirrors its action through the action's changed signal, and a click on the row triggers the
 * action and then hides the panel. Showing the panel installs an event filter on the application
 * to notice presses elsewhere, and hiding it takes the filter off. Panel and rows are drawn by the
 * style's menu primitives, so they look like a menu.
 */
#include "Kavrel/Features/MenuBar/TrayMenuInWindow.hpp"

#include "Kavrel/DesignSystem/V7Hairline.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel {

TrayMenuInWindow::TrayMenuInWindow(const QMenu& menu, QWidget* window) : QFrame(window) {
    setObjectName(QStringLiteral("trayMenuInWindow"));
    setFocusPolicy(Qt::StrongFocus);
    auto* rows = new QVBoxLayout(this);
    const int margin = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this) +
                       style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, this);
    rows->setContentsMargins(margin, margin, margin, margin);
    rows->setSpacing(0);
    // The actions are read once, here: one added to the menu later gets no row, while changes to
    // these reach their rows.
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            rows->addWidget(new V7Hairline(this));
            continue;
        }
        auto* row = new TrayMenuRow(action, this);
        // The row connected its own trigger in its constructor, and Qt calls slots in the order
        // they were connected, so the action runs before the panel hides.
        connect(row, &QAbstractButton::clicked, this, &QWidget::hide);
        rows->addWidget(row);
    }
    hide();
}

void TrayMenuInWindow::showAt(QPoint position) {
    QWidget* window = parentWidget();
    adjustSize();
    const QSize room = window->size() - size();
    // The panel is kept inside the window: 200 wide in a window of 300, x 16 stays and x 150
    // becomes 100. Where the panel is the larger, the upper bound is held at 0, since std::clamp
    // needs its bounds in order.
    move(std::clamp(position.x(), 0, std::max(0, room.width())), std::clamp(position.y(), 0, std::max(0, room.height())));
    show();
    raise();
    const QList<TrayMenuRow*> rows = findChildren<TrayMenuRow*>();
    const auto acting = std::find_if(rows.begin(), rows.end(), [](TrayMenuRow* row) { return row->isEnabled(); });
    if (acting != rows.end()) {
        (*acting)->setFocus(Qt::PopupFocusReason);
    } else {
        setFocus(Qt::PopupFocusReason);
    }
    // Whatever widget of the window a press goes to, it passes the application first.
    qApp->installEventFilter(this);
}

void TrayMenuInWindow::hideEvent(QHideEvent* event) {
    // A chosen row, Escape and a press outside all end in hide(), so the filter comes off in this
    // one place.
    qApp->removeEventFilter(this);
    QFrame::hideEvent(event);
}

bool TrayMenuInWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    // The filter sees the events of other objects too, such as the QWindow a press reaches first;
    // for those the cast gives null and nothing closes.
    auto* widget = qobject_cast<QWidget*>(watched);
    // A press elsewhere in the window closes the rows, and goes on to where it was made.
    if (widget != nullptr && widget->window() == window() && widget != this && !isAncestorOf(widget)) hide();
    return false;
}

void TrayMenuInWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape: hide(); return;
        // The arrows step along the same focus chain as Tab, in which Qt passes over disabled
        // rows.
        case Qt::Key_Up: focusNextPrevChild(false); return;
        case Qt::Key_Down: focusNextPrevChild(true); return;
        default: QFrame::keyPressEvent(event);
    }
}

void TrayMenuInWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelMenu, &option, &painter, this);
    style()->drawPrimitive(QStyle::PE_FrameMenu, &option, &painter, this);
}

TrayMenuRow::TrayMenuRow(QAction* action, QWidget* parent) : QAbstractButton(parent), action_(action) {
    setObjectName(action->objectName());
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    // With the action as its context, the connection ends when the action is destroyed, so the
    // lambda cannot run on one that is gone.
    connect(this, &QAbstractButton::clicked, action_, [this] { action_->trigger(); });
    connect(action_, &QAction::changed, this, &TrayMenuRow::followAction);
    followAction();
}

void TrayMenuRow::followAction() {
    setText(action_->text());
    setEnabled(action_->isEnabled());
    setVisible(action_->isVisible());
    // A new text may need another width, so the layout is told to ask for the size hint again.
    updateGeometry();
    update();
}

// Measuring and painting share this option, so a row is sized for the same entry it draws.
QStyleOptionMenuItem TrayMenuRow::entryOption() const {
    QStyleOptionMenuItem option;
    option.initFrom(this);
    option.text = text();
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::NotCheckable;
    option.maxIconWidth = 0;
    option.reservedShortcutWidth = 0;
    option.menuRect = parentWidget()->rect();
    // Selected is how a style marks the current entry. Pointer and focus both count, so two rows
    // can be marked at once; a disabled row is not.
    if (isEnabled() && (underMouse() || hasFocus())) option.state |= QStyle::State_Selected;
    return option;
}

QSize TrayMenuRow::sizeHint() const {
    const QStyleOptionMenuItem option = entryOption();
    // With room for the style's own margins around the text, which some styles leave out here.
    const QSize content(fontMetrics().horizontalAdvance(text()) + 4 * fontMetrics().averageCharWidth(),
                        fontMetrics().height());
    // A text 100 pixels wide, with characters averaging 7, asks for 128 before the style adds its
    // own.
    return style()->sizeFromContents(QStyle::CT_MenuItem, &option, content, this);
}

void TrayMenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionMenuItem option = entryOption();
    option.rect = rect();
    style()->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
}

void TrayMenuRow::keyPressEvent(QKeyEvent* event) {
    // Return and Enter choose the row as in a menu, whichever keys the base class takes. On a
    // disabled row click() does nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool TrayMenuRow::event(QEvent* event) {
    // The mark follows the pointer and the focus.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QAbstractButton::event(event);
}

}  // namespace kavrel
