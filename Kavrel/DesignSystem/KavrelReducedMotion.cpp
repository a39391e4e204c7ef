#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kavrel {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString gnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeKey = QStringLiteral("enable-animations");
const QString kdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeKey = QStringLiteral("AnimationDurationFactor");

// The portal's Read wraps the value in one variant too many.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        QDBusVariant inner;
        argument >> inner;
        return inner.variant();
    }
    return value;
}

}  // namespace

KavrelReducedMotion& KavrelReducedMotion::shared() {
    static KavrelReducedMotion* instance = new KavrelReducedMotion();
    return *instance;
}

KavrelReducedMotion::KavrelReducedMotion() {
    const QByteArray forced = qgetenv("KAVREL_REDUCE_MOTION");
    if (forced == "1" || forced == "0") {
        on_ = forced == "1";
        fixed_ = true;
        return;
    }
    readPortal();
}

void KavrelReducedMotion::setOverride(bool on) {
    fixed_ = true;
    on_ = on;
}

void KavrelReducedMotion::readPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    for (const auto& [group, key] : {std::pair{gnomeGroup, gnomeKey}, std::pair{kdeGroup, kdeKey}}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
        call << group << key;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, group = group, key = key](QDBusPendingCallWatcher* finished) {
                    const QDBusMessage reply = finished->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                        apply(group, key, unwrap(reply.arguments().first()));
                    }
                    finished->deleteLater();
                });
    }
}

void KavrelReducedMotion::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    apply(group, key, unwrap(value.variant()));
}

void KavrelReducedMotion::apply(const QString& group, const QString& key, const QVariant& value) {
    if (fixed_) return;
    if (group == gnomeGroup && key == gnomeKey) on_ = !value.toBool();
    if (group == kdeGroup && key == kdeKey) on_ = value.toDouble() == 0.0;
}

}  // namespace kavrel
