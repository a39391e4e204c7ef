/*
 * Draws the part of a grown control that sticks out past its rectangle, from a widget laid over it
 * in an ancestor. It updates through refresh(), which callers and an event filter on the control
 * run; that asks for the current shape, finds a host, and stores the translated path and fill for
 * paintEvent().
 */
#include "Kavrel/DesignSystem/KavrelGrowthOverflow.hpp"

#include <QEvent>
#include <QPainter>
#include <QRegion>

namespace kavrel {

KavrelGrowthOverflow::KavrelGrowthOverflow(QWidget* control, Shape shape)
    : QWidget(control), control_(control), shape_(std::move(shape)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    control->installEventFilter(this);
    // refresh() may move this widget under an ancestor, where deleting the control would no longer
    // delete it as a child.
    connect(control, &QObject::destroyed, this, &QObject::deleteLater);
}

bool KavrelGrowthOverflow::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            if (!isHidden() || event->type() == QEvent::ParentChange) refresh();
            break;
        default: break;
    }
    return false;
}

void KavrelGrowthOverflow::refresh() {
    const std::optional<Grown> grown = control_ && control_->isVisible() ? shape_() : std::nullopt;
    if (!grown) {
        grown_ = {};
        if (!isHidden()) hide();
        return;
    }
    const KavrelRoom::Host room = KavrelRoom::find(control_, grown->shape.boundingRect().toAlignedRect());
    if (!room.widget) return;
    // setParent() hides the widget, so the isHidden() branch below raises and shows it again in
    // the new host.
    if (parentWidget() != room.widget) setParent(room.widget);
    ancestors_.watch(control_, room.widget);
    setGeometry(room.rect);
    // With the control at (40, 20) in the host and the room starting at (36, 16), origin is (4,
    // 4).
    const QPoint origin = control_->mapTo(room.widget, QPoint(0, 0)) - room.rect.topLeft();
    grown_ = grown->shape.translated(origin);
    controlRect_ = control_->rect().translated(origin);
    fill_ = grown->fill;
    if (isHidden()) {
        raise();
        show();
    }
    update();
}

void KavrelGrowthOverflow::paintEvent(QPaintEvent*) {
    if (grown_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only what lies outside the control: inside it the control draws itself.
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(controlRect_)));
    painter.fillPath(grown_, fill_);
}

}  // namespace kavrel
