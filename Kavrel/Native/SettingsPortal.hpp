#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>

#include <utility>
#include <vector>

namespace kavrel {

/// Values of the desktop settings portal (`org.freedesktop.portal.Settings`): each key asked for
/// is read without blocking, when made and whenever the portal comes up on the bus, and followed
/// through the portal's change signal. Every answer and every change arrive as `valueChanged`;
/// without a portal nothing arrives.
class SettingsPortal final : public QObject {
    Q_OBJECT
public:
    using Key = std::pair<QString, QString>;  // group, key

    SettingsPortal(QDBusConnection bus, std::vector<Key> keys, QObject* parent = nullptr);

    /// Asks the portal again for every key; the answers arrive later.
    void refresh();

signals:
    void valueChanged(const QString& group, const QString& key, const QVariant& value);

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    bool watches(const QString& group, const QString& key) const;

    QDBusConnection bus_;
    std::vector<Key> keys_;
};

}  // namespace kavrel
