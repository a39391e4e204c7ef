#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLayout;
class QWidget;

namespace kavrel {

/// The widgets of one layout kept by the id of what each shows, so a list follows its data in
/// place: a widget whose id stays is kept (its focus, hover and animations with it) and only
/// updated by its owner; a widget is made for a new id and discarded when its id goes. The
/// layout is filled again only when the order of its widgets changed.
class KeyedWidgetList {
public:
    using Make = std::function<QWidget*(const std::string& id)>;

    explicit KeyedWidgetList(QLayout* layout);

    /// Brings the layout to one widget per id of `ids`, in that order, followed by `tail` (widgets
    /// the owner keeps, such as an add button). A repeated id gets a widget of its own. Returns
    /// the widgets of `ids`, in order.
    std::vector<QWidget*> sync(const std::vector<std::string>& ids, const Make& make,
                               const std::vector<QWidget*>& tail = {});
    /// The widget kept for `id`; null when there is none.
    QWidget* find(const std::string& id) const;

private:
    QLayout* layout_;
    std::vector<std::pair<std::string, QWidget*>> kept_;  // in layout order
};

}  // namespace kavrel
