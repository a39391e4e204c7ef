#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace kavrel::test {

/// A desktop notification server on the session bus that keeps every notice it is sent.
class FakeNotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString application;
        QString summary;
        QString body;
    };

    /// Takes the well-known name on `bus`; false when another server holds it.
    bool registerOn(QDBusConnection bus);
    const std::vector<Notice>& notices() const { return notices_; }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    std::vector<Notice> notices_;
    uint nextId_ = 1;
};

}  // namespace kavrel::test
