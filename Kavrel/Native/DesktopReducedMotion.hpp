#pragma once

#include <QDBusConnection>
#include <QObject>

namespace kavrel {

class KavrelReducedMotion;

/// Hands the desktop's reduced-motion wish from the settings portal to a `KavrelReducedMotion`:
/// GNOME's "enable-animations" false, or KDE's animation speed factor 0, means reduced motion.
/// Read once without blocking and then followed through the portal's change signal; nothing is
/// asked when the value was already fixed by the environment. `motion` outlives this object.
class DesktopReducedMotion final : public QObject {
    Q_OBJECT
public:
    DesktopReducedMotion(QDBusConnection bus, KavrelReducedMotion& motion, QObject* parent = nullptr);

private:
    void apply(const QString& group, const QString& key, const QVariant& value);

    KavrelReducedMotion& motion_;
};

}  // namespace kavrel
