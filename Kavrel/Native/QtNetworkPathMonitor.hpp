#pragma once

#include "Kavrel/Native/NetworkPathMonitor.hpp"

#include <QObject>

#include <memory>

namespace kavrel {

/// Reachability from Qt's NetworkManager backend; where NetworkManager does not run, a watch on
/// the kernel's routing table (`NetlinkRouteMonitor`). UI thread.
class QtNetworkPathMonitor final : public QObject, public NetworkPathMonitor {
    Q_OBJECT
public:
    explicit QtNetworkPathMonitor(QObject* parent = nullptr);
    ~QtNetworkPathMonitor() override;
    void start(Handler handler) override;

private:
    std::unique_ptr<NetworkPathMonitor> fallback_;
};

}  // namespace kavrel
