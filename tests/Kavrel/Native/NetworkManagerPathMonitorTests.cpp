// Reachability from NetworkManager, here a stand-in on the test's private session bus that
// answers for its state and announces changes the two ways NetworkManager does.

#include "FakeDBusService.hpp"
#include "Kavrel/Native/NetlinkRouteMonitor.hpp"
#include "Kavrel/Native/NetworkManagerPathMonitor.hpp"
#include "tests/support/TestRequirement.hpp"
#include "tests/support/HangGuard.hpp"

#include <QDBusVariant>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kavrel;
using kavrel::test::hangGuardMs;
using kavrel::test::FakeDBusService;

namespace {

const QString nmInterface = QStringLiteral("org.freedesktop.NetworkManager");

class FakeNetworkManager {
public:
    explicit FakeNetworkManager(uint state) : state_(state) {
        service_ = std::make_unique<FakeDBusService>(
            QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
            nmInterface, [this](const QDBusMessage& call, bool& failed) {
                const QList<QVariant> args = call.arguments();
                if (call.member() != QLatin1String("Get") || args.size() != 2 || args[0].toString() != nmInterface ||
                    args[1].toString() != QLatin1String("State")) {
                    failed = true;
                    return QList<QVariant>{};
                }
                return QList<QVariant>{QVariant::fromValue(QDBusVariant(state_))};
            });
    }
    bool start() { return service_->start(); }

    /// NetworkManager's own signal.
    void stateChanged(uint state) {
        state_ = state;
        service_->emitSignal(QStringLiteral("StateChanged"), {QVariant::fromValue(state)});
    }
    /// The standard signal of its properties.
    void propertyChanged(uint state) {
        state_ = state;
        const QVariantMap changed{{QStringLiteral("State"), QVariant::fromValue(state)}};
        service_->emitSignal(QStringLiteral("PropertiesChanged"), {nmInterface, changed, QStringList{}},
                             QStringLiteral("org.freedesktop.DBus.Properties"));
    }

    /// Signals of the same names with arguments of another shape, as another version of the
    /// service (or any other process on the bus) may send.
    void oddSignals(uint state) {
        const QVariantMap asDictionary{{QStringLiteral("State"), QVariant::fromValue(state)}};
        service_->emitSignal(QStringLiteral("StateChanged"), {asDictionary});
        service_->emitSignal(QStringLiteral("StateChanged"), {QString::number(state)});
        service_->emitSignal(QStringLiteral("StateChanged"), {});
        service_->emitSignal(QStringLiteral("PropertiesChanged"), {nmInterface, QVariant::fromValue(state)},
                             QStringLiteral("org.freedesktop.DBus.Properties"));
    }

private:
    uint state_;
    std::unique_ptr<FakeDBusService> service_;
};

}  // namespace

TEST(NetworkManagerPathMonitor, TheStateIsReadFirstThenEachChangeOfReachabilityIsToldOnce) {
    KAVREL_TEST_NEEDS(QDBusConnection::sessionBus().isConnected(), "no session bus");
    FakeNetworkManager manager(70);  // connected to the internet
    ASSERT_TRUE(manager.start()) << "NetworkManager's name is taken on this bus";

    std::vector<bool> told;
    NetworkManagerPathMonitor monitor(QDBusConnection::sessionBus());
    monitor.start([&](bool online) { told.push_back(online); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return told == std::vector<bool>{true}; }, hangGuardMs));

    manager.stateChanged(20);     // disconnected
    manager.propertyChanged(20);  // the same change on the other signal
    manager.propertyChanged(40);  // connecting: not known yet
    manager.propertyChanged(70);
    manager.stateChanged(70);
    manager.stateChanged(60);  // a network without the internet beyond it
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() >= 4; }, hangGuardMs));
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
}

// A change signal of another shape is passed by (it reaches no handler, and the application
// goes on); the changes that follow it in the usual shape are still told.
TEST(NetworkManagerPathMonitor, ASignalOfAnotherShapeIsPassedBy) {
    KAVREL_TEST_NEEDS(QDBusConnection::sessionBus().isConnected(), "no session bus");
    FakeNetworkManager manager(70);
    ASSERT_TRUE(manager.start()) << "NetworkManager's name is taken on this bus";

    std::vector<bool> told;
    NetworkManagerPathMonitor monitor(QDBusConnection::sessionBus());
    monitor.start([&](bool online) { told.push_back(online); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return told == std::vector<bool>{true}; }, hangGuardMs));

    manager.oddSignals(20);
    manager.stateChanged(20);
    manager.oddSignals(70);
    manager.propertyChanged(70);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() >= 3; }, hangGuardMs));
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

TEST(NetworkManagerPathMonitor, WithoutNetworkManagerTheRouteTableAnswers) {
    KAVREL_TEST_NEEDS(QDBusConnection::sessionBus().isConnected(), "no session bus");
    const bool routed = NetlinkRouteMonitor::hasDefaultRoute("/proc/net");
    // A bus NetworkManager is not on, and no bus at all.
    for (const QDBusConnection& bus : {QDBusConnection::sessionBus(), QDBusConnection(QStringLiteral("no-bus"))}) {
        SCOPED_TRACE(bus.name().toStdString());
        std::vector<bool> told;
        NetworkManagerPathMonitor monitor(bus);
        monitor.start([&](bool online) { told.push_back(online); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, hangGuardMs));
        EXPECT_EQ(told, std::vector<bool>{routed});
    }
}

TEST(NetworkManagerPathMonitor, OnlyAGlobalConnectionIsOnlineAndOnlyAKnownStateCounts) {
    struct Case {
        uint state;
        std::optional<bool> online;
    };
    const Case cases[] = {{70, true}, {60, false}, {50, false}, {30, false}, {20, false},
                          {40, std::nullopt}, {10, std::nullopt}, {0, std::nullopt}, {99, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(NetworkManagerPathMonitor::reachable(c.state), c.online) << c.state;
    }
}
