/*
 * Posts desktop notices over D-Bus and maps the numbers the notice server gives them to the
 * identifiers the callers use. A post goes out without waiting; its reply brings the number, which
 * is kept in identifiers_ so that clicks, closings and withdraw can be matched. Between call and
 * reply the identifier sits in pending_, and a withdraw in that gap is remembered in withdrawn_
 * and carried out by the reply. Without a bus connection posting does nothing.
 */
#include "Kavrel/Native/NotificationService.hpp"

#include "Kavrel/DesignSystem/AppGlyph.hpp"
#include "Kavrel/Native/DesktopColorScheme.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kavrel {

/// A notice's icon as pixels: the "image-data" hint, signature (iiibiiay).
struct NoticeImageData {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    // noticeIcon leaves this and the next two fields as they are: RGBA8888 has alpha and four
    // channels of 8 bits.
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray pixels;
};

}  // namespace kavrel

Q_DECLARE_METATYPE(kavrel::NoticeImageData)

namespace kavrel {

QDBusArgument& operator<<(QDBusArgument& argument, const NoticeImageData& image) {
    argument.beginStructure();
    // D-Bus structures carry no field names, so this order has to match the signature (iiibiiay)
    // and the reading operator below.
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NoticeImageData& image) {
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.pixels;
    argument.endStructure();
    return argument;
}

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

/// The app's mark as a notice icon: the app has no icon installed in the desktop's theme, so
/// the pixels go along with every notice (non-premultiplied RGBA, as the hint is defined).
QVariant noticeIcon(KavrelScheme scheme) {
    // The type has to be registered before QtDBus can send it inside a variant. The static local
    // does this once, on the first icon.
    static const QMetaType registered = qDBusRegisterMetaType<NoticeImageData>();
    (void)registered;
    const QImage image = AppGlyph::image(NotificationService::iconPixels, scheme).convertToFormat(QImage::Format_RGBA8888);
    NoticeImageData data;
    data.width = image.width();
    data.height = image.height();
    data.rowStride = int(image.bytesPerLine());
    // This constructor copies the pixels, so they outlive the local image.
    data.pixels = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return QVariant::fromValue(data);
}
}  // namespace

// The colour scheme is built from bus_, not from the moved-from parameter; this works because bus_
// is declared before scheme_ and so is initialised first.
NotificationService::NotificationService(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), scheme_(new DesktopColorScheme(bus_, this)) {
    if (bus_.isConnected()) {
        bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(serverActionInvoked(uint, QString)));
        bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
    }
}

NotificationService& NotificationService::shared() {
    // Made on first use and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static NotificationService* instance = new NotificationService();
    return *instance;
}

void NotificationService::requestAuthorizationIfNeeded() {
    // Notices need no permission here; asking for the server's capabilities starts it (it is
    // activated on demand) so the first notice is not late. The answer is not needed.
    if (!bus_.isConnected()) {
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"))),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<QStringList> reply = *done;
        // An error leaves bodyMarkup_ as it was. It starts true, so bodies are escaped until the
        // server has answered.
        if (!reply.isError()) {
            bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        }
        done->deleteLater();
    });
}

void NotificationService::notify(const QString& title, const QString& body, const QString& identifier) {
    // The "default" action is the click on the notice itself.
    post(title, body, identifier, {QStringLiteral("default"), QStringLiteral("Kavrey")}, -1);
}

void NotificationService::notifyWithActions(const QString& title, const QString& body, const QString& identifier,
                                            const QList<Action>& actions, int expireMilliseconds) {
    // The server takes actions as one flat list of key and label in turn, so one extra button
    // makes four strings.
    QStringList pairs{QStringLiteral("default"), QStringLiteral("Kavrey")};
    for (const Action& action : actions) {
        pairs << action.key << action.label;
    }
    post(title, body, identifier, pairs, expireMilliseconds);
}

void NotificationService::post(const QString& title, const QString& body, const QString& identifier,
                               const QStringList& actions, int expireMilliseconds) {
    if (!bus_.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kavrey"));
    // The urgency hint is a byte on the bus; a plain int would go out with another type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(QStringLiteral("image-data"), noticeIcon(scheme_->isDark() ? KavrelScheme::dark : KavrelScheme::light));
    // A server that reads markup gets the body escaped, so it shows as written.
    // The icon is the image above: "kavrey" names no icon of the desktop's theme.
    call << QStringLiteral("Kavrey") << uint(0) << QString() << title << (bodyMarkup_ ? body.toHtmlEscaped() : body)
         << actions << hints << expireMilliseconds;
    pending_.insert(identifier);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        pending_.remove(identifier);
        // Both marks are cleared before the error check, so a failed post leaves no mark behind
        // that would close a later notice of the same identifier. Example: withdraw runs early,
        // the reply brings 7, and 7 is closed without entering identifiers_.
        const bool withdrawn = withdrawn_.remove(identifier);
        if (!reply.isError()) {
            if (withdrawn) {
                close(reply.value());
            } else {
                identifiers_.insert(reply.value(), identifier);
            }
        }
        done->deleteLater();
    });
}

void NotificationService::withdraw(const QString& identifier) {
    // Server numbers are never zero, so 0 can stand for not found.
    const uint id = identifiers_.key(identifier, 0);
    if (id == 0) {
        // Not numbered yet: closed when the number arrives.
        if (pending_.contains(identifier)) {
            withdrawn_.insert(identifier);
        }
        return;
    }
    // Forgotten first, so a click still on its way from the server finds no entry and emits
    // nothing.
    identifiers_.remove(id);
    close(id);
}

void NotificationService::close(uint id) {
    bus_.asyncCall(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification")) << id);
}

void NotificationService::serverActionInvoked(uint id, const QString& actionKey) {
    const auto found = identifiers_.constFind(id);
    // Signals can concern a notice of another program or one already forgotten; both are ignored.
    if (found == identifiers_.constEnd()) {
        return;
    }
    if (actionKey == QLatin1String("default")) {
        emit activated(found.value());
    } else {
        emit actionInvoked(found.value(), actionKey);
    }
}

void NotificationService::notificationClosed(uint id, uint) { identifiers_.remove(id); }

}  // namespace kavrel
