#pragma once

#include <QLayout>
#include <QWidget>

namespace kavrel {

/// Takes a replaced part out of its screen at once (out of sight and out of the widget tree,
/// so nothing finds it any more) and deletes it once control is back in the event loop: it may
/// be the sender of the signal being handled.
inline void discardWidget(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

/// Empties `layout` before it is filled again, discarding every part it held.
inline void discardLayoutItems(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        discardWidget(item->widget());
        delete item;
    }
}

}  // namespace kavrel
