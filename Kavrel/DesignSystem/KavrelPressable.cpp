#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <QEnterEvent>

namespace kavrel {

KavrelPressable::KavrelPressable(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void KavrelPressable::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    hoverChanged();
    update();
}

QPainterPath KavrelPressable::hitShape() const {
    QPainterPath path;
    path.addRect(rect());
    return path;
}

bool KavrelPressable::hitButton(const QPoint& pos) const { return hitShape().contains(QPointF(pos)); }

void KavrelPressable::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void KavrelPressable::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

}  // namespace kavrel
