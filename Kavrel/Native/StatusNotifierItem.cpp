#include "Kavrel/Native/StatusNotifierItem.hpp"

#include "Kavrel/Native/DBusMenuExporter.hpp"
#include "Platform/SystemLog.hpp"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QMenu>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>

namespace kavrel {

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
// libdbus tells its own connection's end by this signal, which never crosses the bus.
const QString localPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString localInterface = QStringLiteral("org.freedesktop.DBus.Local");

// RequestName's flag and answers, as the bus defines them.
constexpr uint doNotQueue = 4;
constexpr uint primaryOwner = 1;
constexpr uint alreadyOwner = 4;

void log(LogLevel level, const std::string& message) { SystemLog("core").write(level, message); }

void registerTypes() {
    qDBusRegisterMetaType<StatusNotifierImage>();
    qDBusRegisterMetaType<StatusNotifierImages>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
}

/// Each item of the process gets its own bus name and connection.
int nextItemNumber() {
    static std::atomic<int> number{0};
    return ++number;
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierImage& image) {
    argument.beginStructure();
    argument << image.width << image.height << image.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierImage& image) {
    argument.beginStructure();
    argument >> image.width >> image.height >> image.pixels;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.images << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.images >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

/// The item's interface on the bus: the properties hosts read, the clicks they report.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(QString IconThemePath READ noName)
    Q_PROPERTY(QList<kavrel::StatusNotifierImage> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(QList<kavrel::StatusNotifierImage> OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(QList<kavrel::StatusNotifierImage> AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(kavrel::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {
        setAutoRelaySignals(false);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return item_->id(); }
    QString title() const { return item_->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString noName() const { return {}; }
    StatusNotifierImages iconPixmap() const { return item_->images(); }
    StatusNotifierImages noImages() const { return {}; }
    StatusNotifierToolTip toolTip() const { return item_->toolTip(); }
    // A left click is the item's own (the popover), not the menu's.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }

public slots:
    void Activate(int x, int y) { emit item_->activated(QPoint(x, y)); }
    void SecondaryActivate(int x, int y) { emit item_->secondaryActivated(QPoint(x, y)); }
    void ContextMenu(int x, int y) { emit item_->contextMenuRequested(QPoint(x, y)); }
    // The wheel over the icon does nothing in this app.
    void Scroll(int delta, const QString& orientation) {
        Q_UNUSED(delta);
        Q_UNUSED(orientation);
    }

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* item_;
};

QString StatusNotifierItem::standardWatcher() { return QStringLiteral("org.kde.StatusNotifierWatcher"); }

bool StatusNotifierItem::watcherPresent(const QString& watcherService) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus != nullptr && bus->isServiceRegistered(watcherService).value();
}

StatusNotifierItem::StatusNotifierItem(QString id, QString title, QMenu* menu, QString watcherService,
                                       QObject* parent, std::chrono::milliseconds registrationTimeout)
    : QObject(parent), id_(std::move(id)), title_(std::move(title)), watcherService_(std::move(watcherService)),
      registrationTimeout_(registrationTimeout),
      connectionName_(QStringLiteral("kavrel-tray-%1").arg(nextItemNumber())), connection_(connectionName_),
      menu_(menu),
      reconnectTimer_(new QTimer(this)) {
    registerTypes();
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(connectionName_.section(QLatin1Char('-'), -1));
    adaptor_ = new StatusNotifierItemAdaptor(this);
    reconnectTimer_->setSingleShot(true);
    connect(reconnectTimer_, &QTimer::timeout, this, &StatusNotifierItem::connectToSessionBus);
    connectToSessionBus();
}

StatusNotifierItem::~StatusNotifierItem() {
    // Closing the connection gives up the item's name and registrations with it.
    if (connected_) connection_.unregisterObject(itemPath);
    delete menuExporter_;
    QDBusConnection::disconnectFromBus(connectionName_);
}

void StatusNotifierItem::connectToSessionBus() {
    // A connection the bus ended stays ended under its name: the name is given up first.
    QDBusConnection::disconnectFromBus(connectionName_);
    ++connectionNumber_;
    nameRefused_ = false;
    // QtDBus connects only while the caller waits: one round trip to the bus on this thread.
    connection_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    connected_ = connection_.isConnected();
    if (!connected_) {
        // Once per time the bus is out of reach, not once per attempt.
        if (failedAttempts_++ == 0) {
            log(LogLevel::warn, "the tray item cannot reach the session bus (" +
                                    connection_.lastError().name().toStdString() + "): it tries again");
        }
        reconnectLater();
        return;
    }
    if (failedAttempts_ > 0 || connectionNumber_ > 1) {
        log(LogLevel::info, "the tray item is on the session bus again: it registers with the tray host");
    }
    failedAttempts_ = 0;
    connectedAt_ = std::chrono::steady_clock::now();
    connection_.connect(QString(), localPath, localInterface, QStringLiteral("Disconnected"), this,
                        SLOT(connectionLost()));
    delete menuExporter_;
    menuExporter_ = menu_ ? new DBusMenuExporter(connection_, menuPath, *menu_, this) : nullptr;
    connection_.registerObject(itemPath, this, QDBusConnection::ExportAdaptors);

    delete watcher_;
    watcher_ = new QDBusServiceWatcher(watcherService_, connection_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { watcherOwnerChanged(newOwner); });
    // The bus takes a connection's calls in order: the name is the item's before the watcher
    // hears of it.
    requestName();
    registerWithWatcher();
}

void StatusNotifierItem::connectionLost() {
    // The word of a connection already given up comes too late to count.
    if (!connected_ || connection_.isConnected()) return;
    connected_ = false;
    // Answers still on their way over the ended connection count for nothing.
    ++connectionNumber_;
    ++registration_;
    // A connection that lasted was not ended by its own start: the next one comes soon.
    const auto lasted = std::chrono::steady_clock::now() - connectedAt_;
    if (lasted > longestReconnectDelay) reconnectDelay_ = firstReconnectDelay;
    log(LogLevel::warn, "the tray item lost its connection to the session bus: Qt's tray icon stands in while it "
                        "connects again");
    if (registered_) {
        registered_ = false;
        emit registeredChanged(false);
    }
    emit registrationRefused(QDBusError::errorString(QDBusError::Disconnected));
    reconnectLater();
}

void StatusNotifierItem::reconnectLater() {
    if (reconnectTimer_->isActive()) return;
    reconnectTimer_->start(reconnectDelay_);
    reconnectDelay_ = std::min(reconnectDelay_ * 2, longestReconnectDelay);
}

void StatusNotifierItem::requestName() {
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("RequestName"));
    call << serviceName_ << doNotQueue;
    const int connection = connectionNumber_;
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, connection](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        if (connection != connectionNumber_) return;
        const QDBusPendingReply<uint> reply = *answer;
        if (!reply.isError() && (reply.value() == primaryOwner || reply.value() == alreadyOwner)) return;
        // The watcher would show another program under the name: the item is off the bar.
        // This answer comes before the watcher's, which then counts for nothing.
        nameRefused_ = true;
        ++registration_;
        const QString error =
            reply.isError() ? reply.error().name() : QDBusError::errorString(QDBusError::AddressInUse);
        log(LogLevel::warn, "the tray item did not get its name on the session bus (" + error.toStdString() +
                                "): Qt's tray icon stands in");
        if (registered_) {
            registered_ = false;
            emit registeredChanged(false);
        }
        emit registrationRefused(error);
    });
}

void StatusNotifierItem::watcherOwnerChanged(const QString& newOwner) {
    if (registered_) {
        registered_ = false;
        emit registeredChanged(false);
    }
    // A bar that restarted brings a new watcher that knows nothing of the item.
    if (!newOwner.isEmpty() && !nameRefused_) registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService_, watcherPath, watcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // The bus ends the wait with a NoReply error once the timeout passes; the UI thread never waits.
    const int registration = ++registration_;
    auto* pending = new QDBusPendingCallWatcher(
        connection_.asyncCall(call, static_cast<int>(registrationTimeout_.count())), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, registration](QDBusPendingCallWatcher* reply) {
        reply->deleteLater();
        // A watcher that has since been replaced had its say.
        if (registration != registration_) return;
        if (reply->isError()) {
            emit registrationRefused(reply->error().name());
            return;
        }
        if (registered_) return;
        registered_ = true;
        emit registeredChanged(true);
    });
}

void StatusNotifierItem::setImages(const QList<QImage>& images) {
    StatusNotifierImages wire;
    for (const QImage& image : images) wire.append(wireImage(image));
    const auto same = [](const StatusNotifierImage& a, const StatusNotifierImage& b) {
        return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
    };
    if (std::equal(wire.begin(), wire.end(), images_.begin(), images_.end(), same)) return;
    images_ = std::move(wire);
    if (adaptor_ != nullptr) emit adaptor_->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& text) {
    if (text == toolTip_) return;
    toolTip_ = text;
    if (adaptor_ != nullptr) emit adaptor_->NewToolTip();
}

StatusNotifierToolTip StatusNotifierItem::toolTip() const { return {QString(), {}, toolTip_, QString()}; }

StatusNotifierImage StatusNotifierItem::wireImage(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    StatusNotifierImage wire{argb.width(), argb.height(),
                             QByteArray(argb.width() * argb.height() * 4, Qt::Uninitialized)};
    auto* out = reinterpret_cast<uchar*>(wire.pixels.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4) qToBigEndian(line[x], out);
    }
    return wire;
}

}  // namespace kavrel

#include "StatusNotifierItem.moc"
