#pragma once

#include "Kavrel/Native/NetworkPathMonitor.hpp"

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <optional>

namespace kavrel {

/// Reachability as NetworkManager tells it on `bus` (the system bus): its `State`, read at start
/// and followed through its change signals. Only a global connection counts as online (a local
/// network alone does not reach the backend); a state NetworkManager does not know yet (asleep,
/// connecting) changes nothing. Where NetworkManager is not on the bus, a watch on the kernel's
/// routing table (`NetlinkRouteMonitor`) answers instead. UI thread.
class NetworkManagerPathMonitor final : public QObject, public NetworkPathMonitor {
    Q_OBJECT
public:
    explicit NetworkManagerPathMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~NetworkManagerPathMonitor() override;
    void start(Handler handler) override;

    /// Online, offline, or none for a state that says neither (NetworkManager's `NMState`).
    static std::optional<bool> reachable(uint state);

private slots:
    void stateChanged(uint state);
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void takeState(uint state);
    void fallBack();

    QDBusConnection bus_;
    Handler handler_;
    std::optional<bool> delivered_;
    std::unique_ptr<NetworkPathMonitor> fallback_;
};

}  // namespace kavrel
