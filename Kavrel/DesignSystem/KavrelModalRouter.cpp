/*
 * Holds at most one active modal entry; present and dismiss both go through setActive, which stays
 * silent only when nothing was active and nothing comes.
 */
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"

namespace kavrel {

KavrelModalRouter::KavrelModalRouter(QObject* parent) : QObject(parent) {}

void KavrelModalRouter::present(std::function<QWidget*(QWidget* parent)> build) {
    setActive(Entry{QUuid::createUuid(), std::move(build)});
}

void KavrelModalRouter::setActive(std::optional<Entry> entry) {
    if (!entry && !active_) return;
    active_ = std::move(entry);
    emit activeChanged();
}

}  // namespace kavrel
