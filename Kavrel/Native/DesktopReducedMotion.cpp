/*
 * Feeds two desktops' animation settings into one reduced-motion object. The constructor
 * subscribes to the portal, and `apply` sorts each reported value by group and key and passes it
 * on through the same setter for both desktops.
 */
#include "Kavrel/Native/DesktopReducedMotion.hpp"

#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/Native/SettingsPortal.hpp"

namespace kavrel {
namespace {

const QString reducedMotionGnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString reducedMotionGnomeKey = QStringLiteral("enable-animations");
const QString reducedMotionKdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString reducedMotionKdeKey = QStringLiteral("AnimationDurationFactor");

}  // namespace

DesktopReducedMotion::DesktopReducedMotion(QDBusConnection bus, KavrelReducedMotion& motion, QObject* parent)
    : QObject(parent), motion_(motion) {
    // Asked once, here: an object that starts following the desktop later gets no portal from this
    // instance.
    if (!motion_.followsDesktop()) return;
    auto* portal = new SettingsPortal(std::move(bus),
                                      {{reducedMotionGnomeGroup, reducedMotionGnomeKey},
                                       {reducedMotionKdeGroup, reducedMotionKdeKey}},
                                      this);
    connect(portal, &SettingsPortal::valueChanged, this, &DesktopReducedMotion::apply);
}

void DesktopReducedMotion::apply(const QString& group, const QString& key, const QVariant& value) {
    // The sense is reversed: animations enabled means motion is not reduced.
    if (group == reducedMotionGnomeGroup && key == reducedMotionGnomeKey) motion_.setDesktopValue(!value.toBool());
    // A factor of 0.5 still animates and gives false.
    if (group == reducedMotionKdeGroup && key == reducedMotionKdeKey) motion_.setDesktopValue(value.toDouble() == 0.0);
}

}  // namespace kavrel
