#include "Kavrel/Native/SettingsPortal.hpp"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>

namespace kavrel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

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

SettingsPortal::SettingsPortal(QDBusConnection bus, std::vector<Key> keys, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), keys_(std::move(keys)) {
    if (!bus_.isConnected()) {
        return;
    }
    // Matched by path and interface; the slot checks that the portal's owner sent it.
    bus_.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QDBusMessage)));
    // A portal that comes up later (started after us, or again after it ended) is read afresh:
    // until then nothing was heard, or what was may have changed while it was gone.
    auto* arrivals = new QDBusServiceWatcher(portalService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(arrivals, &QDBusServiceWatcher::serviceRegistered, this, &SettingsPortal::refresh);
    refresh();
}

void SettingsPortal::refresh() {
    if (!bus_.isConnected()) {
        return;
    }
    for (const auto& [group, key] : keys_) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
        call << group << key;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, group = group, key = key](QDBusPendingCallWatcher* done) {
                    const QDBusMessage reply = done->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                        emit valueChanged(group, key, unwrap(reply.arguments().first()));
                    }
                    done->deleteLater();
                });
    }
}

bool SettingsPortal::watches(const QString& group, const QString& key) const {
    return std::ranges::find(keys_, Key{group, key}) != keys_.end();
}

void SettingsPortal::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || !watches(arguments[0].toString(), arguments[1].toString())) {
        return;
    }
    const QString owner = bus_.interface() != nullptr ? bus_.interface()->serviceOwner(portalService).value() : QString();
    if (owner.isEmpty() || message.service() != owner) {
        return;
    }
    emit valueChanged(arguments[0].toString(), arguments[1].toString(), unwrap(arguments[2]));
}

}  // namespace kavrel
