#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

namespace kavrel {

class DesktopColorScheme;

/// Desktop notices over `org.freedesktop.Notifications`. Notices are shown also while the app
/// is in front (the desktop decides nothing else); clicking one emits `activated` with the
/// identifier it was posted under. Each carries the app's mark as its icon ("image-data"), drawn
/// for the desktop's colour scheme, which the notices follow.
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

    /// A button on a notice: the key it reports and the text it shows.
    struct Action {
        QString key;
        QString label;
    };
    /// Posts a notice with buttons besides the click on the notice itself, which the server
    /// takes away by itself after `expireMilliseconds`. A click on a button emits
    /// `actionInvoked`. A server without buttons shows the notice alone.
    void notifyWithActions(const QString& title, const QString& body, const QString& identifier,
                           const QList<Action>& actions, int expireMilliseconds);
    /// Takes the notice posted under `identifier` off the screen, also when the server has not
    /// yet answered with its number.
    void withdraw(const QString& identifier);

    /// Whether the notice server reads markup in a body (then the body is escaped).
    bool serverReadsMarkup() const { return bodyMarkup_; }

signals:
    /// The user clicked the notice posted under `identifier`.
    void activated(const QString& identifier);
    /// The user clicked the button `actionKey` of the notice posted under `identifier`.
    void actionInvoked(const QString& identifier, const QString& actionKey);

private slots:
    void serverActionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void post(const QString& title, const QString& body, const QString& identifier, const QStringList& actions,
              int expireMilliseconds);
    void close(uint id);

    QDBusConnection bus_;
    DesktopColorScheme* scheme_;
    QHash<uint, QString> identifiers_;
    /// Posted, the server's number not yet known.
    QSet<QString> pending_;
    /// Withdrawn before the server said their number.
    QSet<QString> withdrawn_;
    bool bodyMarkup_ = true;
};

}  // namespace kavrel
