#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace kavrel {

/// The desktop's colour-scheme wish from the settings portal
/// (`org.freedesktop.appearance` `color-scheme`: 1 dark, 2 light, 0 none), read once and then
/// followed through the portal's change signal.
class DesktopColorScheme final : public QObject {
    Q_OBJECT
public:
    enum class Preference { none, dark, light };

    explicit DesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    Preference preference() const { return preference_; }
    /// Reads the portal now, waiting for its answer (at most a short while).
    void refresh();

signals:
    void changed(kavrel::DesktopColorScheme::Preference preference);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& value);

    QDBusConnection bus_;
    Preference preference_ = Preference::none;
};

}  // namespace kavrel
