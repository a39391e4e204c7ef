#include "Kavrel/DesignSystem/TabOrder.hpp"

#include <QLayout>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace kavrel::TabOrder {

namespace {

bool takesTab(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

void collect(QWidget* widget, QList<QWidget*>& stops);

// The widgets a layout places, in its order, with what they hold.
void collectLayout(QLayout* layout, QList<QWidget*>& stops, QSet<QWidget*>& placed) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* child = item->widget()) {
            placed.insert(child);
            collect(child, stops);
        } else if (QLayout* inner = item->layout()) {
            collectLayout(inner, stops, placed);
        }
    }
}

void collect(QWidget* widget, QList<QWidget*>& stops) {
    if (takesTab(widget)) stops.append(widget);
    QSet<QWidget*> placed;
    if (QLayout* layout = widget->layout()) collectLayout(layout, stops, placed);
    // Children placed by hand: by where they stand.
    QList<QWidget*> loose;
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !placed.contains(child)) loose.append(child);
    }
    std::stable_sort(loose.begin(), loose.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    for (QWidget* child : loose) collect(child, stops);
}

}  // namespace

void followLayout(QWidget* root) {
    if (!root) return;
    QList<QWidget*> stops;
    collect(root, stops);
    if (stops.size() < 2) return;
    // The stops as the window's order has them now, from the window on.
    const QSet<QWidget*> wanted(stops.begin(), stops.end());
    QList<QWidget*> current;
    QWidget* window = root->window();
    for (QWidget* w = window->nextInFocusChain(); w && w != window && current.size() < stops.size();
         w = w->nextInFocusChain()) {
        if (wanted.contains(w)) current.append(w);
    }
    if (current == stops) return;
    // The first by the layout takes the place of the first in the window's order; the others
    // follow it.
    if (!current.isEmpty() && current.front() != stops.front()) {
        QWidget::setTabOrder(current.front(), stops.front());
        QWidget::setTabOrder(stops.front(), current.front());
    }
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

}  // namespace kavrel::TabOrder
