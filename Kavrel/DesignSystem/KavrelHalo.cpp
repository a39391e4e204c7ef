/*
 * Keeps a painted sibling just under a target widget, larger than it by the reach margins. The
 * reach and active setters and the event filter on the target all end in sync(), which brings
 * parent, geometry, stacking and visibility in line and requests a repaint. paintEvent() then
 * hands the callback the target's rectangle in this widget's coordinates.
 */
#include "Kavrel/DesignSystem/KavrelHalo.hpp"

#include <QEvent>
#include <QPainter>

namespace kavrel {

KavrelHalo::KavrelHalo(QWidget* target, QMargins reach, Paint paint)
    : QWidget(target->parentWidget()), target_(target), reach_(reach), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    // A sibling is not deleted along with the target, so this connection ends it.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    sync();
}

void KavrelHalo::setReach(QMargins reach) {
    reach_ = reach;
    sync();
}

void KavrelHalo::setActive(bool active) {
    active_ = active;
    sync();
}

bool KavrelHalo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            // Shown or hidden while its window or page is away: no Show or Hide comes then.
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::ParentChange:
            case QEvent::ZOrderChange: sync(); break;
            default: break;
        }
    }
    return false;
}

void KavrelHalo::sync() {
    if (!target_) return;
    QWidget* parent = target_->parentWidget();
    // Comes first because stackUnder() works only between siblings. setParent() also hides the
    // widget, which show() below undoes.
    if (parent != parentWidget()) setParent(parent);
    if (!parent) return;
    setGeometry(target_->geometry().marginsAdded(reach_));
    if (active_ && !target_->isHidden()) {
        stackUnder(target_);
        if (isHidden()) show();
    } else if (!isHidden()) {
        hide();
    }
    update();
}

void KavrelHalo::paintEvent(QPaintEvent*) {
    if (!target_ || !active_ || !paint_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a reach of 8 on each side, the target's rectangle starts at (8, 8) here.
    const QPointF origin = target_->geometry().topLeft() - geometry().topLeft();
    paint_(painter, QRectF(origin, QSizeF(target_->size())));
}

}  // namespace kavrel
