/*
 * Finds an ancestor with room for a drawing that overflows its control, and keeps an event filter
 * on the ancestors between the two. Both parts climb the parent chain starting at the control's
 * parent.
 */
#include "Kavrel/DesignSystem/KavrelRoom.hpp"

#include <QAbstractScrollArea>

namespace kavrel {

namespace {

bool isViewport(const QWidget* widget) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget;
}

}  // namespace

KavrelRoom::Host KavrelRoom::find(const QWidget* control, const QRect& needed) {
    QWidget* host = control->parentWidget();
    if (!host) return {};
    QRect rect = needed.translated(control->pos());
    // A window or viewport is still tested for room, but the climb ends there even when the
    // rectangle does not fit.
    while (!host->rect().contains(rect) && host->parentWidget() && !host->isWindow() && !isViewport(host)) {
        // The position is relative to the parent, so the rectangle must be translated before host
        // moves up.
        rect.translate(host->pos());
        host = host->parentWidget();
    }
    return {host, rect, host->rect().contains(rect)};
}

KavrelAncestorWatch::~KavrelAncestorWatch() {
    for (const QPointer<QWidget>& w : watched_) {
        if (w) w->removeEventFilter(filter_);
    }
}

void KavrelAncestorWatch::watch(const QWidget* control, const QWidget* host) {
    QList<QPointer<QWidget>> chain;
    for (QWidget* w = control->parentWidget(); w && w != host; w = w->parentWidget()) chain.append(w);
    for (const QPointer<QWidget>& w : watched_) {
        // Ancestors destroyed meanwhile have become null and are skipped.
        if (w && !chain.contains(w)) w->removeEventFilter(filter_);
    }
    for (const QPointer<QWidget>& w : chain) {
        if (!watched_.contains(w)) w->installEventFilter(filter_);
    }
    watched_ = chain;
}

}  // namespace kavrel
