#pragma once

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

}  // namespace kavrel
