#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>

namespace kavrel {

/// Desktop notices over `org.freedesktop.Notifications`. Notices are shown also while the app
/// is in front (the desktop decides nothing else); clicking one emits `activated` with the
/// identifier it was posted under. Each carries the app's mark as its icon ("image-data").
class NotificationService : public QObject {
    Q_OBJECT
public:
    /// On the given bus (the session bus by default).
    explicit NotificationService(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    /// The edge of a notice's icon in pixels.
    static constexpr int iconPixels = 96;

    /// The one notice service of the process (on the session bus).
    static NotificationService& shared();

    /// There is no permission to ask for on this desktop; checks that a notice server answers.
    virtual void requestAuthorizationIfNeeded();
    /// Posts a notice at once; a failure (no notice server) is ignored.
    virtual void notify(const QString& title, const QString& body, const QString& identifier);

    /// Whether the notice server reads markup in a body (then the body is escaped).
    bool serverReadsMarkup() const { return bodyMarkup_; }

signals:
    /// The user clicked the notice posted under `identifier`.
    void activated(const QString& identifier);

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    QHash<uint, QString> identifiers_;
    bool bodyMarkup_ = true;
};

}  // namespace kavrel
