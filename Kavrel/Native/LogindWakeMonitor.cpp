/*
 * Stores a handler, subscribes to logind's sleep signal and calls the handler on waking; the
 * signal also comes with true before sleep, which the slot drops.
 */
#include "Kavrel/Native/LogindWakeMonitor.hpp"

namespace kavrel {

LogindWakeMonitor::LogindWakeMonitor(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

void LogindWakeMonitor::start(Handler handler) {
    // Stored before the first signal can come.
    handler_ = std::move(handler);
    if (!bus_.isConnected()) return;
    bus_.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                 SLOT(prepareForSleep(bool)));
}

void LogindWakeMonitor::prepareForSleep(bool sleeping) {
    if (!sleeping && handler_) handler_();
}

}  // namespace kavrel
