#include "Kavrel/Native/QtNetworkPathMonitor.hpp"

#include "Kavrel/Native/NetlinkRouteMonitor.hpp"

#include <QNetworkInformation>

namespace kavrel {

QtNetworkPathMonitor::QtNetworkPathMonitor(QObject* parent) : QObject(parent) {}

QtNetworkPathMonitor::~QtNetworkPathMonitor() = default;

void QtNetworkPathMonitor::start(Handler handler) {
    // NetworkManager's backend by name: asked by feature, Qt may take its GLib backend instead,
    // which reads the same routing table as our own watch but first starts GIO's machinery, some
    // 2 MiB of a process that otherwise rests.
    if (QNetworkInformation::loadBackendByName(u"networkmanager")) {
        auto* info = QNetworkInformation::instance();
        auto deliver = [handler](QNetworkInformation::Reachability reachability) {
            // Only a path to the internet counts; a local network alone does not reach the backend.
            handler(reachability == QNetworkInformation::Reachability::Online);
        };
        connect(info, &QNetworkInformation::reachabilityChanged, this, deliver);
        // An unknown state at start is not taken for offline: the first answer counts only when known.
        if (info->reachability() != QNetworkInformation::Reachability::Unknown) deliver(info->reachability());
        return;
    }
    fallback_ = std::make_unique<NetlinkRouteMonitor>();
    fallback_->start(std::move(handler));
}

}  // namespace kavrel
