#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"

#include "Kavrel/Native/SettingsPortal.hpp"

namespace kavrel {
namespace {

const QString gnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeKey = QStringLiteral("enable-animations");
const QString kdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeKey = QStringLiteral("AnimationDurationFactor");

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
    follow(QDBusConnection::sessionBus());
}

KavrelReducedMotion::KavrelReducedMotion(QDBusConnection bus) { follow(std::move(bus)); }

void KavrelReducedMotion::setOverride(bool on) {
    fixed_ = true;
    on_ = on;
}

void KavrelReducedMotion::follow(QDBusConnection bus) {
    auto* portal = new SettingsPortal(std::move(bus), {{gnomeGroup, gnomeKey}, {kdeGroup, kdeKey}}, this);
    connect(portal, &SettingsPortal::valueChanged, this, &KavrelReducedMotion::apply);
}

void KavrelReducedMotion::apply(const QString& group, const QString& key, const QVariant& value) {
    if (fixed_) return;
    if (group == gnomeGroup && key == gnomeKey) on_ = !value.toBool();
    if (group == kdeGroup && key == kdeKey) on_ = value.toDouble() == 0.0;
}

}  // namespace kavrel
