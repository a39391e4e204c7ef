#include "Kavrel/DesignSystem/KavrelArrivalGuard.hpp"

#include "Kavrel/DesignSystem/KavrelPressMemory.hpp"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace kavrel {

KavrelArrivalGuard::KavrelArrivalGuard(QAbstractButton* button, std::shared_ptr<const Clock> clock)
    : QObject(button), button_(button), clock_(std::move(clock)) {
    button_->installEventFilter(this);
}

void KavrelArrivalGuard::watchPresses(const std::shared_ptr<const Clock>& clock) { KavrelPressMemory::watch(clock); }

void KavrelArrivalGuard::arm() {
    until_.reset();
    // No press just before: the screen changed by itself, and no second click is on its way.
    const auto press = KavrelPressMemory::last(*clock_);
    if (!press) return;
    const auto interval = std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const Date now = clock_->now();
    if (now < press->at || now >= press->at + interval) return;
    armedAt_ = press->at;
    until_ = press->at + interval;
    pointer_ = press->position;
}

bool KavrelArrivalGuard::isArmed() const {
    if (!until_) return false;
    // A clock set back while armed must not hold the button for as long as it went back.
    const Date now = clock_->now();
    return now >= armedAt_ && now < *until_;
}

KavrelArrivalGuard* KavrelArrivalGuard::of(QAbstractButton* button, std::shared_ptr<const Clock> clock) {
    if (auto* guard = button->findChild<KavrelArrivalGuard*>(QString(), Qt::FindDirectChildrenOnly)) return guard;
    return new KavrelArrivalGuard(button, std::move(clock));
}

void KavrelArrivalGuard::armWithin(QWidget* screen, const std::shared_ptr<const Clock>& clock) {
    if (!screen) return;
    for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) of(button, clock)->arm();
    if (auto* button = qobject_cast<QAbstractButton*>(screen)) of(button, clock)->arm();
}

bool KavrelArrivalGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != button_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            if (!isArmed()) return false;
            const QPointF moved = static_cast<QMouseEvent*>(event)->globalPosition() - pointer_;
            if (moved.manhattanLength() > QGuiApplication::styleHints()->mouseDoubleClickDistance()) return false;
            // A release whose press was swallowed finds the button not down, and does nothing.
            event->accept();
            return true;
        }
        default: return false;
    }
}

}  // namespace kavrel
