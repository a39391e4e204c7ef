#include "Kavrel/Native/QtNetworkPathMonitor.hpp"

#include "Kavrel/Native/NetlinkRouteMonitor.hpp"

#include <QNetworkInformation>

namespace kavrel {

QtNetworkPathMonitor::QtNetworkPathMonitor(QObject* parent) : QObject(parent) {}

QtNetworkPathMonitor::~QtNetworkPathMonitor() = default;

void QtNetworkPathMonitor::start(Handler handler) {
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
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
