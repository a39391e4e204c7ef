#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QString>

#include <chrono>

class QDBusServiceWatcher;
class QMenu;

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
/// watcher's answer is awaited without blocking, and for a bounded time only: a watcher that
/// answers an error, or nothing in time, has refused the item.
class StatusNotifierItem final : public QObject {
    Q_OBJECT
public:
    /// The watcher's well-known name on the session bus.
    static QString standardWatcher();
    /// Whether a watcher owns `watcherService` on the session bus now.
    static bool watcherPresent(const QString& watcherService = standardWatcher());

    /// How long a watcher has to answer the registration.
    static constexpr std::chrono::milliseconds defaultRegistrationTimeout{5000};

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
    /// The watcher answered the registration with an error, or not in time; `errorName` is the
    /// bus's name of the error (org.freedesktop.DBus.Error.NoReply for no answer).
    void registrationRefused(const QString& errorName);

private:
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
    QDBusServiceWatcher* watcher_ = nullptr;
    DBusMenuExporter* menuExporter_ = nullptr;
    class StatusNotifierItemAdaptor* adaptor_ = nullptr;
    StatusNotifierImages images_;
    QString toolTip_;
    bool registered_ = false;
    /// Counts registrations: only the answer to the latest one counts.
    int registration_ = 0;
};

}  // namespace kavrel

Q_DECLARE_METATYPE(kavrel::StatusNotifierImage)
Q_DECLARE_METATYPE(kavrel::StatusNotifierToolTip)
