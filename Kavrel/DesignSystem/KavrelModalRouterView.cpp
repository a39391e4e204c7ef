/*
 * Turns the router's active entry into a widget over the window: on each change the current widget
 * leaves, then the new one is built and shown. The constructor runs that step once itself, so an
 * entry set earlier appears too.
 */
#include "Kavrel/DesignSystem/KavrelModalRouterView.hpp"

#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"

#include <QWidget>

namespace kavrel {

KavrelModalRouterView::KavrelModalRouterView(KavrelModalRouter* router, QWidget* window)
    : QObject(window), router_(router), window_(window) {
    connect(router, &KavrelModalRouter::activeChanged, this, &KavrelModalRouterView::activeChanged);
    activeChanged();
}

void KavrelModalRouterView::leave(QWidget* widget) {
    if (!widget) return;
    if (auto* host = qobject_cast<KavrelModalHost*>(widget)) {
        host->disappear();
        QPointer<KavrelModalHost> guard(host);
        host->fadeTo(0, [guard] {
            if (guard) guard->deleteLater();
        });
    } else {
        widget->hide();
        widget->deleteLater();
    }
}

void KavrelModalRouterView::activeChanged() {
    const auto& entry = router_->active();
    // The entry already on screen is left alone; if its widget was destroyed, current_ is null and
    // the same entry is built again.
    if (entry && entry->id == currentId_ && current_) return;
    leave(current_);
    current_ = nullptr;
    currentId_ = {};
    if (!entry || !window_ || !entry->build) return;
    currentId_ = entry->id;
    QWidget* widget = entry->build(window_);
    if (!widget) return;
    // Changing the parent hides a widget, so this comes before show.
    if (widget->parentWidget() != window_) widget->setParent(window_);
    current_ = widget;
    if (auto* host = qobject_cast<KavrelModalHost*>(widget)) {
        host->setPresence(0);
        host->show();
        host->fadeTo(1);
    } else {
        widget->show();
        widget->raise();
    }
}

}  // namespace kavrel
