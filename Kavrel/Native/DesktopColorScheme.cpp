#include "Kavrel/Native/DesktopColorScheme.hpp"

#include <QDBusArgument>
#include <QDBusMessage>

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
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    refresh();
}

void DesktopColorScheme::refresh() {
    if (!bus_.isConnected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << schemeKey;
    // Once at launch: a short wait keeps the first window from flashing the wrong scheme.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 500);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        apply(unwrap(reply.arguments().first()));
    }
}

void DesktopColorScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == appearanceGroup && key == schemeKey) {
        apply(unwrap(value.variant()));
    }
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
