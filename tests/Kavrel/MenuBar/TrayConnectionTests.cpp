#include "tests/appsupport/ModelHarness.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"
#include "Kavrel/Native/DBusMenuExporter.hpp"
#include "Kavrel/Native/StatusNotifierItem.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

#include <memory>

using namespace kavrel;

// Named: the area's tests build as one unit, beside helpers of the same names.
namespace trayconnection {

QString watcherName() {
    return QStringLiteral("org.kde.StatusNotifierWatcher.reconnect%1").arg(QCoreApplication::applicationPid());
}

/// A tray host's watcher that takes every item that registers, on a connection of its own.
class AcceptingWatcher final : public QDBusVirtualObject {
    Q_OBJECT
public:
    AcceptingWatcher()
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("reconnect-watcher"))) {}
    ~AcceptingWatcher() override {
        connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("reconnect-watcher"));
    }

    bool start() {
        return connection_.isConnected() &&
               connection_.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this) &&
               connection_.registerService(watcherName());
    }
    /// Calls `service` without blocking this thread (which serves the item) and waits.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = connection_.asyncCall(message);
        if (!test::ModelHarness::eventually([&] { return pending.isFinished(); })) ADD_FAILURE() << "no answer";
        return pending.reply();
    }

    QStringList registered;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("RegisterStatusNotifierItem") || message.arguments().size() != 1) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
            return true;
        }
        registered << message.arguments().first().toString();
        connection.send(message.createReply());
        return true;
    }

private:
    QDBusConnection connection_;
};

/// Makes the bus end `connection`, as it does for a connection that breaks its limits: an
/// array longer than the 64 MiB the protocol allows.
void breakTheBusLimits(const QString& connection) {
    qDBusRegisterMetaType<QList<QByteArray>>();
    const QByteArray mebibyte(1 << 20, 'x');
    QDBusMessage tooLong =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    tooLong << QVariant::fromValue(QList<QByteArray>(65, mebibyte));
    QDBusConnection(connection).send(tooLong);
}

// The bus ends the tray item's own connection: Qt's tray icon stands in at once, and the item
// connects again by itself, registers with the watcher again under its name and takes over from
// Qt's icon; the menu answers on the new connection.
TEST(TrayConnectionTest, QtsIconStandsInWhileTheItemConnectsAndRegistersAgain) {
    AcceptingWatcher watcher;
    ASSERT_TRUE(watcher.start()) << "no session bus to test on";
    test::ModelHarness harness;
    MenuBarTrayItem tray(harness.model(), {}, nullptr, DesktopSurfaces::TrayClick::popover, {}, watcherName());
    StatusNotifierItem& item = *tray.statusNotifierItem();
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return item.isRegistered(); }));
    EXPECT_EQ(watcher.registered, QStringList{item.serviceName()});
    EXPECT_EQ(tray.icon(), nullptr);
    const QString firstConnection = QDBusConnection(item.connectionName()).baseService();

    breakTheBusLimits(item.connectionName());
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return tray.icon() != nullptr; }))
        << "no stand-in icon while the item is off the bus";
    EXPECT_TRUE(tray.icon()->isVisible());
    EXPECT_EQ(tray.icon()->contextMenu(), tray.menu());

    ASSERT_TRUE(test::ModelHarness::eventually([&] { return watcher.registered.size() == 2 && item.isRegistered(); }))
        << "the item did not register again";
    EXPECT_EQ(watcher.registered.last(), item.serviceName());
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return tray.icon() == nullptr; }));
    const QString secondConnection = QDBusConnection(item.connectionName()).baseService();
    EXPECT_NE(secondConnection, firstConnection);

    // The host reaches the item and its menu under the item's name again.
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    const QDBusMessage layout =
        watcher.call(item.serviceName(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                     QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    DBusMenuLayoutItem root;
    layout.arguments().at(1).value<QDBusArgument>() >> root;
    EXPECT_EQ(root.children.size(), tray.menu()->actions().size());
}

}  // namespace trayconnection

#include "TrayConnectionTests.moc"
