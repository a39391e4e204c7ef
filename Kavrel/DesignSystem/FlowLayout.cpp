/*
 * Places items from left to right at their size hints and starts a new row when the next one does
 * not fit. arrange does the arithmetic on plain sizes and touches no widget; heightForWidth,
 * sizeHint and setGeometry all go through it, so measured and placed rows agree for the same
 * width. The layout owns its items and deletes them in its destructor.
 */
#include "Kavrel/DesignSystem/FlowLayout.hpp"

#include <QWidget>
#include <algorithm>

namespace kavrel {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// With widths 40, 50 and 30, heights of 20, spacing 8 and 100 available, the origins are (0, 0),
// (48, 0) and (0, 28): the third item would end at 106 + 30 = 136, so it wraps. The height is 28 +
// 20 = 48.
FlowLayout::Arrangement FlowLayout::arrange(const std::vector<QSize>& sizes, int spacing, int availableWidth) {
    Arrangement result;
    result.origins.reserve(sizes.size());
    // 64-bit pen: an unbounded row of many wide items must not overflow.
    long long x = 0;
    int y = 0;
    int rowHeight = 0;
    for (const QSize& size : sizes) {
        const int w = std::max(size.width(), 0);
        const int h = std::max(size.height(), 0);
        // The test on x keeps an item wider than the whole row at the start of its row, instead of
        // leaving an empty row above it.
        if (x > 0 && x + w > availableWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.origins.emplace_back(int(x), y);
        x += w + spacing;
        rowHeight = std::max(rowHeight, h);
    }
    const int width = availableWidth == unbounded ? int(std::min<long long>(x, unbounded - 1)) : availableWidth;
    result.size = QSize(width, y + rowHeight);
    return result;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int FlowLayout::count() const { return int(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    // QLayout expects null past the end, and the destructor's loop relies on it to stop.
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

void FlowLayout::setSpacing(int spacing) {
    spacing_ = spacing;
    invalidate();
}

std::vector<QLayoutItem*> FlowLayout::visibleItems() const {
    std::vector<QLayoutItem*> visible;
    // Items of hidden widgets report themselves empty, so they take neither room nor spacing.
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) visible.push_back(item);
    return visible;
}

std::vector<QSize> FlowLayout::idealSizes(const std::vector<QLayoutItem*>& items) {
    std::vector<QSize> sizes;
    sizes.reserve(items.size());
    for (QLayoutItem* item : items) sizes.push_back(item->sizeHint());
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = std::max(width - margins.left() - margins.right(), 0);
    return arrange(idealSizes(visibleItems()), spacing_, inner).size.height() + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSize row = arrange(idealSizes(visibleItems()), spacing_, unbounded).size;
    return row.grownBy(margins);
}

QSize FlowLayout::minimumSize() const {
    // Items never shrink, but the layout may be narrower than its widest item (that item then
    // overflows its row); only the margins are a minimum.
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const auto items = visibleItems();
    const auto sizes = idealSizes(items);
    const Arrangement arrangement = arrange(sizes, spacing_, std::max(inner.width(), 0));
    // Origins are relative to the area inside the margins and share their index with items and
    // sizes.
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i]->setGeometry(QRect(inner.topLeft() + arrangement.origins[i], sizes[i]));
}

}  // namespace kavrel
