/*
 * Keeps an overlay child matched to its card by filtering the card's events: each relevant one
 * leads to follow(), which sets size, visibility and stacking again.
 */
#include "Kavrel/Features/Recording/DisabledVeil.hpp"

#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QEvent>
#include <QPainter>

namespace kavrel {

DisabledVeil::DisabledVeil(QWidget* card, KavrelColor fill, double radius)
    : QWidget(card), card_(card), fill_(fill), radius_(radius) {
    setObjectName(QStringLiteral("disabledVeil"));
    // The veil lies on top, so without this it would be the target of mouse events.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    card_->installEventFilter(this);
    // Covers a card that is already disabled.
    follow();
}

void DisabledVeil::follow() {
    setGeometry(card_->rect());
    setVisible(!card_->isEnabled());
    raise();
}

bool DisabledVeil::eventFilter(QObject* watched, QEvent* event) {
    // A child added later would stack above the veil, so that event raises it again.
    if (watched == card_ && (event->type() == QEvent::EnabledChange || event->type() == QEvent::Resize ||
                             event->type() == QEvent::ChildAdded)) {
        follow();
    }
    return QWidget::eventFilter(watched, event);
}

void DisabledVeil::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor coat = fill_.color();
    coat.setAlphaF(float(coverage));
    painter.fillPath(KavrelShapes::continuousRect(rect(), radius_), coat);
}

}  // namespace kavrel
