#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <optional>

class QAction;
class QMenu;

namespace kavrel {

/// A menu entry as a host reads it: its id, its properties and the entries below it.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

/// An entry's id with its properties.
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

/// What happened to an entry (a click, opened, closed), as hosts send it in batches.
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

/// Shows a flat QMenu on the bus in the menu format tray hosts draw themselves
/// (com.canonical.dbusmenu), so a host that has its own menus shows the app's rows at the icon.
/// The rows' ids follow their order; a click a host reports triggers the row's action when the
/// row is enabled, and a change of a row's text or state tells the hosts once per turn of the
/// event loop.
///
/// Any program on the session bus may call the menu, so what one call costs is bounded: a call
/// naming more than `maxIdsPerCall` entries or `maxNamesPerCall` property names is answered
/// with org.freedesktop.DBus.Error.LimitsExceeded; every entry is answered once, however often
/// it is named; a batch of events runs one row's action at most; an unknown entry or property
/// asked for alone is answered with org.freedesktop.DBus.Error.InvalidArgs.
class DBusMenuExporter final : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    /// Far more than the menu has rows, or than the format has property names.
    static constexpr qsizetype maxIdsPerCall = 1024;
    static constexpr qsizetype maxNamesPerCall = 256;

    /// The property names a call asks for; none stands for all of them.
    using PropertyFilter = std::optional<QSet<QString>>;
    static PropertyFilter filterOf(const QStringList& propertyNames);

    DBusMenuExporter(QDBusConnection connection, QString path, QMenu& menu, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    /// The layout below entry `parentId` (0, the menu itself) with the properties named, or all.
    DBusMenuLayoutItem layout(int parentId, const PropertyFilter& propertyNames) const;
    QVariantMap properties(int id, const PropertyFilter& propertyNames) const;
    bool exists(int id) const;
    uint revision() const { return revision_; }
    /// A host's event on entry `id`: a click on an enabled row triggers it. Whether it did.
    bool handleEvent(int id, const QString& eventId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The adaptor answers errors in the exporter's name: QtDBus keeps the call's context on the
    // object an adaptor belongs to.
    friend class DBusMenuAdaptor;

    QAction* actionOf(int id) const;
    void changed();

    QDBusConnection connection_;
    QString path_;
    QPointer<QMenu> menu_;
    class DBusMenuAdaptor* adaptor_ = nullptr;
    uint revision_ = 1;
    bool changePending_ = false;
};

}  // namespace kavrel

Q_DECLARE_METATYPE(kavrel::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(kavrel::DBusMenuItemProperties)
Q_DECLARE_METATYPE(kavrel::DBusMenuEvent)
