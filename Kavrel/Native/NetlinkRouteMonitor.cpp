/*
 * Answers whether a default route exists by scanning the kernel's route tables, and repeats the
 * scan when a netlink message arrives. start reports once straight away, then each wake-up of the
 * socket notifier runs drain, which empties the socket and reports again. The handler may thus
 * receive the same answer several times in a row. If the socket cannot be opened or bound, the
 * first report is the only one.
 */
#include "Kavrel/Native/NetlinkRouteMonitor.hpp"

#include <QSocketNotifier>

#include <fstream>
#include <sstream>
#include <string>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrel {

NetlinkRouteMonitor::NetlinkRouteMonitor(std::filesystem::path procNet, QObject* parent)
    : QObject(parent), procNet_(std::move(procNet)) {}

NetlinkRouteMonitor::~NetlinkRouteMonitor() {
    // The notifier goes before the descriptor it watches is closed.
    delete notifier_;
    if (socket_ >= 0) ::close(socket_);
}

bool NetlinkRouteMonitor::hasDefaultRoute(const std::filesystem::path& procNet) {
    // IPv4: a row whose destination and mask are both zero ("00000000").
    std::ifstream v4(procNet / "route");
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream row(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(row >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        // A zero destination alone is not enough: on a little-endian machine, mask 00000080 covers
        // only half the address space.
        if (iface != "lo" && destination == "00000000" && mask == "00000000") return true;
    }
    // IPv6: destination :: with prefix length 0, on an interface other than loopback.
    std::ifstream v6(procNet / "ipv6_route");
    // This table has no header line, so reading starts with the first row. A file that cannot be
    // opened gives no rows.
    while (std::getline(v6, line)) {
        std::istringstream row(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flags, iface;
        if (!(row >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >> use >> flags >>
              iface))
            continue;
        if (iface != "lo" && destination == std::string(32, '0') && prefix == "00") return true;
    }
    return false;
}

void NetlinkRouteMonitor::start(Handler handler) {
    handler_ = std::move(handler);
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket_ >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read);
            connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
        } else {
            ::close(socket_);
            // Keeps the destructor from closing the descriptor a second time.
            socket_ = -1;
        }
    }
    handler_(hasDefaultRoute(procNet_));
}

void NetlinkRouteMonitor::drain() {
    // The messages only say that something changed; the tables tell what holds now.
    char buffer[8192];
    // Ends because the socket is non-blocking: once it is empty, recv returns -1 instead of
    // waiting and freezing the UI thread.
    while (::recv(socket_, buffer, sizeof(buffer), 0) > 0) {
    }
    handler_(hasDefaultRoute(procNet_));
}

}  // namespace kavrel
