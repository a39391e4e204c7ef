/*
 * Turns NetworkManager's state numbers into online or offline reports, and hands over to a route
 * table watch when the first question about the state gets no usable answer. start subscribes to
 * two signals and asks for the current state; all three paths meet in takeState, which filters out
 * undecided and repeated values. Once fallback_ is set it alone reports, and it stays in charge
 * for the rest of the object's life.
 */
#include "Kavrel/Native/NetworkManagerPathMonitor.hpp"

#include "Kavrel/Native/NetlinkRouteMonitor.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kavrel {

namespace {

const QString nmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString nmInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The signatures the handlers take. A signal that comes with another is not delivered: handed
// to a handler it does not fit, QtDBus would end the whole application.
const QString stateChangedSignature = QStringLiteral("u");
const QString propertiesChangedSignature = QStringLiteral("sa{sv}as");

// NetworkManager's NMState values.
constexpr uint nmDisconnected = 20;
constexpr uint nmDisconnecting = 30;
constexpr uint nmConnectedLocal = 50;
constexpr uint nmConnectedSite = 60;
constexpr uint nmConnectedGlobal = 70;

}  // namespace

NetworkManagerPathMonitor::NetworkManagerPathMonitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

NetworkManagerPathMonitor::~NetworkManagerPathMonitor() = default;

std::optional<bool> NetworkManagerPathMonitor::reachable(uint state) {
    // Example: 70 gives true, 60 gives false, and 40 matches no case and gives none, so the last
    // report stands.
    switch (state) {
    case nmConnectedGlobal:
        return true;
    case nmDisconnected:
    case nmDisconnecting:
    case nmConnectedLocal:
    case nmConnectedSite:
        return false;
    default:  // unknown, asleep, connecting
        return std::nullopt;
    }
}

void NetworkManagerPathMonitor::start(Handler handler) {
    handler_ = std::move(handler);
    if (!bus_.isConnected()) {
        fallBack();
        return;
    }
    // The signals are followed before the state is asked, so no change falls between the two.
    bus_.connect(nmService, nmPath, nmInterface, QStringLiteral("StateChanged"), stateChangedSignature, this,
                 SLOT(stateChanged(uint)));
    bus_.connect(nmService, nmPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                 propertiesChangedSignature, this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage get = QDBusMessage::createMethodCall(nmService, nmPath, propertiesInterface, QStringLiteral("Get"));
    get << nmInterface << QStringLiteral("State");
    // Only a NetworkManager that runs answers; the bus is not to start one.
    get.setAutoStartService(false);
    // The call does not block the UI thread. As a child of this object the watcher is deleted with
    // it, so the callback cannot run on a destroyed monitor.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        bool isNumber = false;
        // isNumber stays false for an error reply and for a value that does not convert, so both
        // end in fallBack and the 0 is not used as a state.
        const uint state = reply.isValid() ? reply.value().variant().toUInt(&isNumber) : 0;
        if (!isNumber) {
            fallBack();
            return;
        }
        takeState(state);
    });
}

void NetworkManagerPathMonitor::stateChanged(uint state) {
    takeState(state);
}

void NetworkManagerPathMonitor::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                                  const QStringList&) {
    const auto state = changed.find(QStringLiteral("State"));
    // The signal can carry other properties or belong to another interface; only a change of State
    // on the manager interface matters.
    if (interface != nmInterface || state == changed.end()) return;
    bool isNumber = false;
    const uint value = state->toUInt(&isNumber);
    if (isNumber) takeState(value);
}

void NetworkManagerPathMonitor::takeState(uint state) {
    // NetworkManager tells a change on two signals; each reachability is told once.
    const auto online = reachable(state);
    // delivered_ starts empty, so the first decided state differs from it and is reported. With
    // 70, 40, 70 in a row the handler runs once: 40 is undecided and the second 70 repeats true.
    if (!online || online == delivered_ || fallback_) return;
    delivered_ = online;
    handler_(*online);
}

void NetworkManagerPathMonitor::fallBack() {
    // start also comes here when the bus is not connected, and then there is no subscription to
    // undo.
    if (bus_.isConnected()) {
        bus_.disconnect(nmService, nmPath, nmInterface, QStringLiteral("StateChanged"), stateChangedSignature, this,
                        SLOT(stateChanged(uint)));
        bus_.disconnect(nmService, nmPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                        propertiesChangedSignature, this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    fallback_ = std::make_unique<NetlinkRouteMonitor>();
    fallback_->start(handler_);
}

}  // namespace kavrel
