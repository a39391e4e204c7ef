/*
 * Empties and refills layouts; `replace` needs a holder that already has a layout, and clears it
 * before adding the new content.
 */
#include "Kavrel/DesignSystem/LayoutContent.hpp"

#include <QLayout>
#include <QWidget>

namespace kavrel::LayoutContent {

void discard(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        discard(item->widget());
        // A layout item does not own its widget, so the two are disposed of separately.
        delete item;
    }
}

void replace(QWidget* holder, QWidget* content) {
    clear(holder->layout());
    holder->layout()->addWidget(content);
    if (holder->isVisible()) content->show();
}

}  // namespace kavrel::LayoutContent
