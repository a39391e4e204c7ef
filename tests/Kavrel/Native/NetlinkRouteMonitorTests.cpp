/*
 * Writes small route tables in the kernel's text format into a temporary folder and checks which
 * of them hasDefaultRoute takes as being online.
 */
#include "Kavrel/Native/NetlinkRouteMonitor.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kavrel::test {
namespace {

TEST(NetlinkRouteMonitor, ADefaultRouteOnARealInterfaceCountsAsOnline) {
    const std::string header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
    const std::string v6Default =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
        "00000400 00000001 00000000 00000003 eth0\n";
    struct Case {
        const char* name;
        std::string v4, v6;
        bool online;
    };
    const Case cases[] = {
        {"v4 default", header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "", true},
        {"v4 local only", header + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "", false},
        {"v6 default", header, v6Default, true},
        {"loopback only", header + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {"no tables", "", "", false},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        // An empty string leaves its file out, so "no tables" reads an empty folder.
        if (!c.v4.empty()) std::ofstream(folder.path() / "route") << c.v4;
        if (!c.v6.empty()) std::ofstream(folder.path() / "ipv6_route") << c.v6;
        EXPECT_EQ(NetlinkRouteMonitor::hasDefaultRoute(folder.path()), c.online) << c.name;
    }
}

}  // namespace
}  // namespace kavrel::test
