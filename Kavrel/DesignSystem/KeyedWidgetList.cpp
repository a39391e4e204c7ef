/*
 * Matches a list of ids against the widgets kept from the previous call. `sync` first settles
 * which widgets to reuse, make or discard, then compares the wanted sequence with what the layout
 * holds and refills it only on a difference. `find` looks in the outcome of the latest `sync`.
 */
#include "Kavrel/DesignSystem/KeyedWidgetList.hpp"

#include "Kavrel/DesignSystem/LayoutContent.hpp"

#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace kavrel {

KeyedWidgetList::KeyedWidgetList(QLayout* layout) : layout_(layout) {}

std::vector<QWidget*> KeyedWidgetList::sync(const std::vector<std::string>& ids, const Make& make,
                                            const std::vector<QWidget*>& tail) {
    // Each match is taken out of this copy. With one widget kept for "a", the ids "a", "a" reuse
    // it for the first and make another for the second; whatever is left over has lost its id.
    auto unclaimed = kept_;
    std::vector<std::pair<std::string, QWidget*>> next;
    std::vector<QWidget*> made;
    for (const std::string& id : ids) {
        const auto match = std::find_if(unclaimed.begin(), unclaimed.end(), [&](const auto& item) { return item.first == id; });
        if (match != unclaimed.end()) {
            next.push_back(*match);
            unclaimed.erase(match);
            continue;
        }
        QWidget* widget = make(id);
        next.emplace_back(id, widget);
        made.push_back(widget);
    }
    for (const auto& [id, widget] : unclaimed) {
        // Taking the widget out here means that going from a, b, c to a, c already leaves the
        // layout in the wanted order, with no refill.
        layout_->removeWidget(widget);
        LayoutContent::discard(widget);
    }
    kept_ = std::move(next);

    std::vector<QWidget*> wanted;
    for (const auto& item : kept_) wanted.push_back(item.second);
    const std::vector<QWidget*> rows = wanted;
    wanted.insert(wanted.end(), tail.begin(), tail.end());
    std::vector<QWidget*> placed;
    for (int i = 0; i < layout_->count(); ++i) placed.push_back(layout_->itemAt(i)->widget());
    // Refilling deletes the layout's items but not the widgets, which are then added again in the
    // new order.
    if (placed != wanted) {
        while (QLayoutItem* item = layout_->takeAt(0)) delete item;
        for (QWidget* widget : wanted) layout_->addWidget(widget);
    }
    // Shown at once, not a turn of the event loop later.
    QWidget* holder = layout_->parentWidget();
    if (holder && holder->isVisible())
        for (QWidget* widget : made) widget->show();
    return rows;
}

// For a repeated id this gives the first widget in layout order.
QWidget* KeyedWidgetList::find(const std::string& id) const {
    const auto match = std::find_if(kept_.begin(), kept_.end(), [&](const auto& item) { return item.first == id; });
    return match == kept_.end() ? nullptr : match->second;
}

}  // namespace kavrel
