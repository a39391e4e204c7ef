#pragma once

#include <QDBusConnection>
#include <QObject>

namespace kavrel {

/// The desktop's reduced-motion wish.
///
/// `KAVREL_REDUCE_MOTION` set to "1" or "0" decides outright (tests use it). Otherwise the value
/// comes from the desktop settings portal: GNOME's "enable-animations" false, or KDE's animation
/// speed factor 0, means reduced motion. It is read once without blocking and then follows the
/// portal's change signal; until the first answer, and without a portal, motion is on.
class KavrelReducedMotion final : public QObject {
    Q_OBJECT
public:
    static KavrelReducedMotion& shared();
    /// One that follows the portal on `bus` whatever the environment says (tests use it).
    explicit KavrelReducedMotion(QDBusConnection bus);

    bool isOn() const { return on_; }
    /// Sets the value by hand (the desktop integration or a test); the portal no longer changes it.
    void setOverride(bool on);

private:
    KavrelReducedMotion();
    void follow(QDBusConnection bus);
    void apply(const QString& group, const QString& key, const QVariant& value);

    bool on_ = false;
    bool fixed_ = false;
};

}  // namespace kavrel
