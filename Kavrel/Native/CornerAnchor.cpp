/*
 * Pins a widget to a corner of its parent by filtering the events of both, and works out the place
 * afresh from the parent's size and the child's size hint each time.
 */
#include "Kavrel/Native/CornerAnchor.hpp"

#include <QEvent>

namespace kavrel {

CornerAnchor::CornerAnchor(QWidget* child, Qt::Corner corner, int margin)
    : QObject(child), child_(child), corner_(corner), margin_(margin) {
    // The filter goes on the parent the child has now, so the child must be in its parent before
    // this is made.
    if (QWidget* parent = child->parentWidget()) parent->installEventFilter(this);
    child->installEventFilter(this);
    place();
}

void CornerAnchor::place() {
    QWidget* parent = child_ ? child_->parentWidget() : nullptr;
    if (!parent) return;
    const QSize size = child_->sizeHint();
    const bool right = corner_ == Qt::TopRightCorner || corner_ == Qt::BottomRightCorner;
    const bool bottom = corner_ == Qt::BottomLeftCorner || corner_ == Qt::BottomRightCorner;
    // In a parent 800 wide, a child 300 wide with margin 16 starts at 800 - 16 - 300 = 484.
    const int x = right ? parent->width() - margin_ - size.width() : margin_;
    const int y = bottom ? parent->height() - margin_ - size.height() : margin_;
    child_->setGeometry(x, y, size.width(), size.height());
    child_->raise();
}

bool CornerAnchor::eventFilter(QObject* watched, QEvent* event) {
    const bool onChild = watched == child_;
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::ChildAdded:
            // The child's own resizing is left alone, as place() itself causes it.
            if (!onChild) place();
            break;
        case QEvent::LayoutRequest:
            if (onChild) place();
            break;
        default: break;
    }
    return false;
}

}  // namespace kavrel
