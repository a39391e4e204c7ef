#include "Kavrel/Native/DesktopColorScheme.hpp"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace kavrel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

// The portal's Read wraps the value in one variant too many.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        QDBusVariant inner;
        argument >> inner;
        return inner.variant();
    }
    return value;
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) {
        return;
    }
    // Matched by path and interface; the slot checks that the portal's owner sent it.
    bus_.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QDBusMessage)));
    refresh();
}

void DesktopColorScheme::refresh() {
    if (!bus_.isConnected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << schemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusMessage reply = done->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            apply(unwrap(reply.arguments().first()));
        }
        done->deleteLater();
    });
}

void DesktopColorScheme::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != appearanceGroup || arguments[1].toString() != schemeKey) {
        return;
    }
    const QString owner = bus_.interface() != nullptr ? bus_.interface()->serviceOwner(portalService).value() : QString();
    if (owner.isEmpty() || message.service() != owner) {
        return;
    }
    apply(unwrap(arguments[2]));
}

void DesktopColorScheme::apply(const QVariant& value) {
    bool ok = false;
    const uint raw = value.toUInt(&ok);
    const Preference next = !ok ? Preference::none : raw == 1 ? Preference::dark : raw == 2 ? Preference::light
                                                                                            : Preference::none;
    if (next == preference_) {
        return;
    }
    preference_ = next;
    emit changed(next);
}

}  // namespace kavrel
