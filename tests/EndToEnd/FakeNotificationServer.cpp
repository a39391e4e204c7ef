/*
 * Stands in for the desktop's notification service on a D-Bus connection, storing the texts of
 * each notice for a test to read back.
 */
#include "FakeNotificationServer.hpp"

namespace kavrel::test {

bool FakeNotificationServer::registerOn(QDBusConnection bus) {
    if (!bus.isConnected()) return false;
    // The object goes up before the name is claimed, so a client that sees the name already finds
    // something to call.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots))
        return false;
    return bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotificationServer::Notify(const QString& appName, uint, const QString&, const QString& summary,
                                    const QString& body, const QStringList&, const QVariantMap&, int) {
    // The replaced id is ignored, so an update counts as another notice.
    notices_.push_back({appName, summary, body});
    return nextId_++;
}

QStringList FakeNotificationServer::GetCapabilities() { return {QStringLiteral("body")}; }

void FakeNotificationServer::CloseNotification(uint) {}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("kavrel-test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

}  // namespace kavrel::test
