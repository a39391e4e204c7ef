#include "Kavrel/Features/MenuBar/TrayMenuInWindow.hpp"

#include "Kavrel/DesignSystem/V7Hairline.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace kavrel {

TrayMenuInWindow::TrayMenuInWindow(const QMenu& menu, QWidget* window) : QFrame(window) {
    setObjectName(QStringLiteral("trayMenuInWindow"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            rows->addWidget(new V7Hairline(this));
            continue;
        }
        auto* row = new QToolButton(this);
        row->setObjectName(action->objectName());
        row->setDefaultAction(action);
        row->setToolButtonStyle(Qt::ToolButtonTextOnly);
        row->setAutoRaise(true);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(row, &QToolButton::triggered, this, &QWidget::hide);
        rows->addWidget(row);
    }
    hide();
}

void TrayMenuInWindow::showAt(QPoint position) {
    QWidget* window = parentWidget();
    adjustSize();
    const QSize room = window->size() - size();
    move(std::clamp(position.x(), 0, std::max(0, room.width())), std::clamp(position.y(), 0, std::max(0, room.height())));
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    // Whatever widget of the window a press goes to, it passes the application first.
    qApp->installEventFilter(this);
}

void TrayMenuInWindow::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QFrame::hideEvent(event);
}

bool TrayMenuInWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A press elsewhere in the window closes the rows, and goes on to where it was made.
    if (widget != nullptr && widget->window() == window() && widget != this && !isAncestorOf(widget)) hide();
    return false;
}

void TrayMenuInWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace kavrel
