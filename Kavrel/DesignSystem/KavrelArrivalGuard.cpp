/*
 * Swallows a mouse press that continues a double-click begun before the button appeared, together
 * with its release. Arming copies the last remembered press; the event filter on the button
 * compares each new press with that copy in time and place. Presses must be watched before the
 * first arming, or there is nothing to copy. A guard is never disarmed: it simply stops matching
 * once the interval has passed.
 */
#include "Kavrel/DesignSystem/KavrelArrivalGuard.hpp"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace kavrel {

KavrelArrivalGuard::KavrelArrivalGuard(QAbstractButton* button) : QObject(button), button_(button) {
    button_->installEventFilter(this);
}

void KavrelArrivalGuard::watchPresses() { KavrelPressMemory::watch(); }

// With no press remembered this leaves the guard unarmed.
void KavrelArrivalGuard::arm() { armedBy_ = KavrelPressMemory::last(); }

bool KavrelArrivalGuard::ignores(quint64 timestamp, QPointF position) const {
    if (!armedBy_) return false;
    // A press stamped before the one that armed the guard (a window system that started its
    // clock over) belongs to no double-click of it.
    const auto interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // The order check comes first because the unsigned subtraction would wrap. With an interval of
    // 400 and an arming press at 1000, a press at 1399 can be ignored and one at 1400 passes.
    if (timestamp < armedBy_->timestamp || timestamp - armedBy_->timestamp >= interval) return false;
    const QPointF moved = position - armedBy_->position;
    return moved.manhattanLength() <= QGuiApplication::styleHints()->mouseDoubleClickDistance();
}

KavrelArrivalGuard* KavrelArrivalGuard::of(QAbstractButton* button) {
    // Direct children only, so a guard belonging to a button nested in this one is not taken for
    // its own.
    if (auto* guard = button->findChild<KavrelArrivalGuard*>(QString(), Qt::FindDirectChildrenOnly)) return guard;
    return new KavrelArrivalGuard(button);
}

void KavrelArrivalGuard::armWithin(QWidget* screen) {
    if (!screen) return;
    for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) of(button)->arm();
    // `findChildren` leaves out the screen itself, which may be a button too.
    if (auto* button = qobject_cast<QAbstractButton*>(screen)) of(button)->arm();
}

bool KavrelArrivalGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != button_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* press = static_cast<QMouseEvent*>(event);
            // Decided anew on each press, so the release that follows shares its fate.
            ignoringRelease_ = ignores(press->timestamp(), press->globalPosition());
            if (!ignoringRelease_) return false;
            event->accept();
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (!ignoringRelease_) return false;
            // The button was never pressed: its release does nothing either.
            ignoringRelease_ = false;
            event->accept();
            return true;
        default: return false;
    }
}

}  // namespace kavrel
