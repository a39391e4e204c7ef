#include "Kavrel/Native/DBusMenuExporter.hpp"

#include <QAction>
#include <QDBusAbstractAdaptor>
#include <QDBusMetaType>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>

namespace kavrel {

namespace {

void registerTypes() {
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<QList<DBusMenuEvent>>();
}

/// The host's label: underscores mark mnemonics there, ampersands do in Qt.
QString labelOf(const QAction& action) {
    QString label;
    const QString text = action.text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else if (c == QLatin1Char('&') && i + 1 < text.size()) {
            const QChar next = text.at(++i);
            label += next == QLatin1Char('&') ? QString(next) : QStringLiteral("_") + next;
        } else {
            label += c;
        }
    }
    return label;
}

QVariantMap filtered(QVariantMap properties, const QStringList& names) {
    if (names.isEmpty()) return properties;
    for (auto it = properties.begin(); it != properties.end();) {
        it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    }
    return properties;
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children) argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        DBusMenuLayoutItem entry;
        qvariant_cast<QDBusArgument>(child.variant()) >> entry;
        item.children.append(entry);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

/// The menu's interface on the bus.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter) : QDBusAbstractAdaptor(exporter), exporter_(exporter) {
        setAutoRelaySignals(false);
    }

    uint version() const { return 3; }
    QString textDirection() const {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int, const QStringList& propertyNames, kavrel::DBusMenuLayoutItem& layout) {
        layout = exporter_->layout(parentId, propertyNames);
        return exporter_->revision();
    }
    QList<kavrel::DBusMenuItemProperties> GetGroupProperties(const QList<int>& ids, const QStringList& names) {
        QList<DBusMenuItemProperties> found;
        for (const int id : ids) {
            if (exporter_->exists(id)) found.append({id, exporter_->properties(id, names)});
        }
        return found;
    }
    QDBusVariant GetProperty(int id, const QString& name) {
        return QDBusVariant(exporter_->properties(id, {name}).value(name));
    }
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) { exporter_->handleEvent(id, eventId); }
    QList<int> EventGroup(const QList<kavrel::DBusMenuEvent>& events) {
        QList<int> unknown;
        for (const DBusMenuEvent& event : events) {
            if (exporter_->exists(event.id)) {
                exporter_->handleEvent(event.id, event.eventId);
            } else {
                unknown.append(event.id);
            }
        }
        return unknown;
    }
    // The rows are always up to date: nothing to prepare before the host shows them.
    bool AboutToShow(int) { return false; }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        for (const int id : ids) {
            if (!exporter_->exists(id)) idErrors.append(id);
        }
        return {};
    }

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuExporter* exporter_;
};

DBusMenuExporter::DBusMenuExporter(QDBusConnection connection, QString path, QMenu& menu, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), path_(std::move(path)), menu_(&menu) {
    registerTypes();
    adaptor_ = new DBusMenuAdaptor(this);
    connection_.registerObject(path_, this, QDBusConnection::ExportAdaptors);
    // A row's text or state changing, a row coming or going: the menu hears of each.
    menu.installEventFilter(this);
}

DBusMenuExporter::~DBusMenuExporter() {
    if (menu_) menu_->removeEventFilter(this);
    connection_.unregisterObject(path_);
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == menu_ &&
        (type == QEvent::ActionChanged || type == QEvent::ActionAdded || type == QEvent::ActionRemoved)) {
        changed();
    }
    return QObject::eventFilter(watched, event);
}

void DBusMenuExporter::changed() {
    // Several rows change together when the app's state does: the hosts hear of it once.
    if (changePending_) return;
    changePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            changePending_ = false;
            ++revision_;
            emit adaptor_->LayoutUpdated(revision_, 0);
        },
        Qt::QueuedConnection);
}

QAction* DBusMenuExporter::actionOf(int id) const {
    if (!menu_ || id < 1) return nullptr;
    const QList<QAction*> actions = menu_->actions();
    return id <= actions.size() ? actions.at(id - 1) : nullptr;
}

bool DBusMenuExporter::exists(int id) const { return id == 0 || actionOf(id) != nullptr; }

QVariantMap DBusMenuExporter::properties(int id, const QStringList& propertyNames) const {
    QVariantMap properties;
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (const QAction* action = actionOf(id)) {
        if (action->isSeparator()) {
            properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            properties.insert(QStringLiteral("label"), labelOf(*action));
            properties.insert(QStringLiteral("enabled"), action->isEnabled());
        }
        properties.insert(QStringLiteral("visible"), action->isVisible());
    }
    return filtered(properties, propertyNames);
}

DBusMenuLayoutItem DBusMenuExporter::layout(int parentId, const QStringList& propertyNames) const {
    DBusMenuLayoutItem item{parentId, properties(parentId, propertyNames), {}};
    if (parentId == 0 && menu_) {
        for (qsizetype i = 1; i <= menu_->actions().size(); ++i) {
            item.children.append({int(i), properties(int(i), propertyNames), {}});
        }
    }
    return item;
}

void DBusMenuExporter::handleEvent(int id, const QString& eventId) {
    QAction* action = actionOf(id);
    if (action == nullptr || eventId != QLatin1String("clicked")) return;
    // After the reply: the row's action may open windows or end the app.
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
}

}  // namespace kavrel

#include "DBusMenuExporter.moc"
