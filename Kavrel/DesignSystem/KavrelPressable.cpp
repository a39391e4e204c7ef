#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QEnterEvent>
#include <QKeyEvent>

namespace kavrel {

KavrelPressable::KavrelPressable(QWidget* parent)
    : QAbstractButton(parent), hover_(new KavrelTween(this, 0)),
      focusRing_(new KavrelFocusRing(this, [this] { return focusOutline(); })) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

// The ring asks this control for its outline (a virtual call) on every focus and move event,
// and QWidget's destructor still sends some (the focus leaving): it goes while the control is whole.
KavrelPressable::~KavrelPressable() { delete focusRing_; }

double KavrelPressable::hoverAmount() const { return hover_->value(); }

void KavrelPressable::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    // A control that takes no press at the moment (no action, pending) shows no hover either.
    const bool tinted = hovering && !hitShape().isEmpty();
    hover_->animateTo(tinted ? 1 : 0, hoverMs(), KavrelMotion::standard());
    hoverChanged();
    update();
}

QPainterPath KavrelPressable::hitShape() const {
    QPainterPath path;
    path.addRect(rect());
    return path;
}

KavrelFocusRing::Outline KavrelPressable::focusOutline() const { return {hitShape()}; }

int KavrelPressable::hoverMs() const { return KavrelMotion::pressMs; }

QColor KavrelPressable::hoverTint(const KavrelColor& colour) const {
    QColor tint = colour.color();
    tint.setAlphaF(tint.alphaF() * float(hover_->value()));
    return tint;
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

void KavrelPressable::keyPressEvent(QKeyEvent* event) {
    // Space presses and releases through the button itself; Return acts at once.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!event->isAutoRepeat() && isEnabled()) click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

}  // namespace kavrel
