#pragma once

#include <QDBusConnection>
#include <QObject>

namespace kavrel {

class SettingsPortal;

/// The desktop's colour-scheme wish from the settings portal
/// (`org.freedesktop.appearance` `color-scheme`: 1 dark, 2 light, 0 none), read once and then
/// followed through the portal's change signal.
class DesktopColorScheme final : public QObject {
    Q_OBJECT
public:
    enum class Preference { none, dark, light };

    explicit DesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    Preference preference() const { return preference_; }
    /// Whether the desktop is dark: its wish, or without one the lightness of the desktop's own
    /// palette as Qt's platform theme reads it.
    bool isDark() const;
    /// Asks the portal again; the answer arrives later.
    void refresh();

signals:
    void changed(kavrel::DesktopColorScheme::Preference preference);

private:
    void apply(const QVariant& value);

    SettingsPortal* portal_;
    Preference preference_ = Preference::none;
};

}  // namespace kavrel
