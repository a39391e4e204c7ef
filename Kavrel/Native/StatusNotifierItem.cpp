#include "Kavrel/Native/StatusNotifierItem.hpp"

#include "Kavrel/Native/DBusMenuExporter.hpp"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QtEndian>

#include <atomic>

namespace kavrel {

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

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
      connectionName_(QStringLiteral("kavrel-tray-%1").arg(nextItemNumber())),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {
    registerTypes();
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(connectionName_.section(QLatin1Char('-'), -1));
    if (!connection_.isConnected()) return;
    adaptor_ = new StatusNotifierItemAdaptor(this);
    if (menu != nullptr) menuExporter_ = new DBusMenuExporter(connection_, menuPath, *menu, this);
    connection_.registerObject(itemPath, this, QDBusConnection::ExportAdaptors);
    connection_.registerService(serviceName_);

    watcher_ = new QDBusServiceWatcher(watcherService_, connection_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { watcherOwnerChanged(newOwner); });
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    if (connection_.isConnected()) {
        connection_.unregisterObject(itemPath);
        connection_.unregisterService(serviceName_);
    }
    QDBusConnection::disconnectFromBus(connectionName_);
}

void StatusNotifierItem::watcherOwnerChanged(const QString& newOwner) {
    if (registered_) {
        registered_ = false;
        emit registeredChanged(false);
    }
    // A bar that restarted brings a new watcher that knows nothing of the item.
    if (!newOwner.isEmpty()) registerWithWatcher();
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
