#pragma once

#include "Kavrel/Native/NetworkPathMonitor.hpp"

#include <QObject>

#include <filesystem>

class QSocketNotifier;

namespace kavrel {

/// Reachability as "a default route exists", read from /proc/net and re-read whenever the
/// kernel announces a change of links, addresses or routes over a netlink socket. UI thread.
class NetlinkRouteMonitor final : public QObject, public NetworkPathMonitor {
    Q_OBJECT
public:
    explicit NetlinkRouteMonitor(std::filesystem::path procNet = "/proc/net", QObject* parent = nullptr);
    ~NetlinkRouteMonitor() override;
    void start(Handler handler) override;

    /// True when one of the route tables in `procNet` holds a default route.
    static bool hasDefaultRoute(const std::filesystem::path& procNet);

private:
    void drain();

    const std::filesystem::path procNet_;
    Handler handler_;
    int socket_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kavrel
