#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <chrono>

class QDBusServiceWatcher;
class QMenu;
class QTimer;

namespace kavrel {

class DBusMenuExporter;

/// One icon image as tray hosts read it: width, height and ARGB32 pixels in network byte order.
struct StatusNotifierImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using StatusNotifierImages = QList<StatusNotifierImage>;

/// The tooltip as tray hosts read it: an icon name, icon images, a title and a description.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierImages images;
    QString title;
    QString description;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierImage& image);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierImage& image);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

/// The app's item in a tray host that speaks StatusNotifierItem over the session bus (the bars
/// of KDE, Xfce, sway, waybar, GNOME's AppIndicator extension). Unlike Qt's own tray icon it
/// keeps the screen position the host passes with a click, so the popover and the menu can
/// open where the user clicked.
///
/// It owns a bus connection of its own with a name per process and item, shows its object at
/// /StatusNotifierItem with the menu at /MenuBar, and registers with the watcher whenever one
/// owns the watcher's name: at once, and again when a bar restarts and a new one takes it. The
/// bus name and the watcher's answer are awaited without blocking, the answer for a bounded time
/// only: a watcher that answers an error, or nothing in time, has refused the item.
///
/// When the bus ends the item's connection (it does so to a connection that breaks its limits),
/// the log says so, the item tells it as a refusal (org.freedesktop.DBus.Error.Disconnected),
/// and it connects again after a pause of `firstReconnectDelay` that doubles with each attempt up
/// to `longestReconnectDelay` (back to the first once a connection has lasted that long);
/// connected again, it registers again.
class StatusNotifierItem final : public QObject {
    Q_OBJECT
public:
    /// The watcher's well-known name on the session bus.
    static QString standardWatcher();
    /// Whether a watcher owns `watcherService` on the session bus now: one round trip to the bus.
    static bool watcherPresent(const QString& watcherService = standardWatcher());

    /// How long a watcher has to answer the registration.
    static constexpr std::chrono::milliseconds defaultRegistrationTimeout{5000};
    /// The pause before connecting again after the connection was lost, and the longest one.
    static constexpr std::chrono::milliseconds firstReconnectDelay{1000};
    static constexpr std::chrono::milliseconds longestReconnectDelay{60000};

    /// `id` names the app to the host (for its per-app settings), `title` is the name it shows.
    StatusNotifierItem(QString id, QString title, QMenu* menu, QString watcherService = standardWatcher(),
                       QObject* parent = nullptr,
                       std::chrono::milliseconds registrationTimeout = defaultRegistrationTimeout);
    ~StatusNotifierItem() override;

    /// The icon's images, one per size; the host hears of it only when they differ.
    void setImages(const QList<QImage>& images);
    void setToolTip(const QString& text);
    /// The bus name hosts reach the item at.
    QString serviceName() const { return serviceName_; }
    /// Whether the present watcher accepted the item.
    bool isRegistered() const { return registered_; }
    /// The name of the item's own connection in this process (`QDBusConnection(name)`).
    QString connectionName() const { return connectionName_; }

    /// What hosts read; the adaptor answers from these.
    const StatusNotifierImages& images() const { return images_; }
    StatusNotifierToolTip toolTip() const;
    QString id() const { return id_; }
    QString title() const { return title_; }

    /// `image` as hosts read it: ARGB32, not premultiplied, each pixel in network byte order.
    static StatusNotifierImage wireImage(const QImage& image);

signals:
    /// A left click on the icon at `position` (screen coordinates; a null point when the host
    /// told none).
    void activated(QPoint position);
    /// A middle click.
    void secondaryActivated(QPoint position);
    /// A right click the host leaves to the item.
    void contextMenuRequested(QPoint position);
    void registeredChanged(bool registered);
    /// The watcher answered the registration with an error, or not in time, or the bus refused
    /// the item its name or ended its connection; `errorName` is the bus's name of the error
    /// (org.freedesktop.DBus.Error.NoReply for no answer, ...Disconnected for a lost connection).
    void registrationRefused(const QString& errorName);

private slots:
    /// The bus ended the item's connection.
    void connectionLost();

private:
    /// Connects to the session bus, shows the item and the menu there and asks for the item's
    /// bus name; connects again later when the bus cannot be reached.
    void connectToSessionBus();
    void reconnectLater();
    /// Asks for the item's bus name; refused, the item is refused.
    void requestName();
    void registerWithWatcher();
    void watcherOwnerChanged(const QString& newOwner);

    friend class StatusNotifierItemAdaptor;

    QString id_;
    QString title_;
    QString watcherService_;
    std::chrono::milliseconds registrationTimeout_;
    QString connectionName_;
    QDBusConnection connection_;
    QString serviceName_;
    QPointer<QMenu> menu_;
    QDBusServiceWatcher* watcher_ = nullptr;
    DBusMenuExporter* menuExporter_ = nullptr;
    class StatusNotifierItemAdaptor* adaptor_ = nullptr;
    QTimer* reconnectTimer_ = nullptr;
    std::chrono::milliseconds reconnectDelay_ = firstReconnectDelay;
    /// When the present connection was made: one that lasted resets the pause.
    std::chrono::steady_clock::time_point connectedAt_;
    StatusNotifierImages images_;
    QString toolTip_;
    bool connected_ = false;
    /// Attempts to connect that failed since the item was last connected.
    int failedAttempts_ = 0;
    /// Whether the bus refused the item its name on the present connection.
    bool nameRefused_ = false;
    bool registered_ = false;
    /// Counts connections and registrations: only the answer to the latest one counts.
    int connectionNumber_ = 0;
    int registration_ = 0;
};

}  // namespace kavrel

Q_DECLARE_METATYPE(kavrel::StatusNotifierImage)
Q_DECLARE_METATYPE(kavrel::StatusNotifierToolTip)
