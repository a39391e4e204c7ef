#include "Kavrel/DesignSystem/KavrelFittedScrollArea.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

namespace kavrel {

KavrelFittedScrollArea::KavrelFittedScrollArea(QWidget* content, int shortestHeight, QWidget* parent)
    : KavrelScrollArea(parent), shortestHeight_(shortestHeight) {
    setContent(content);
    content->installEventFilter(this);
}

QSize KavrelFittedScrollArea::sizeHint() const {
    const QWidget* content = widget();
    if (!content) return KavrelScrollArea::sizeHint();
    const int width = viewport()->width() > 0 ? viewport()->width() : content->sizeHint().width();
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return {content->sizeHint().width(), height};
}

QSize KavrelFittedScrollArea::minimumSizeHint() const { return {0, shortestHeight_}; }

bool KavrelFittedScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // Rows added or removed change the height the content needs: it is measured again
        // once its own layout has run.
        updateGeometry();
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
    return KavrelScrollArea::eventFilter(watched, event);
}

void KavrelFittedScrollArea::resizeEvent(QResizeEvent* event) {
    KavrelScrollArea::resizeEvent(event);
    // Wrapped text needs another height at another width.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
}

}  // namespace kavrel
