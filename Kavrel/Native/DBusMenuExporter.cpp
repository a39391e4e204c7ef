/*
 * Publishes a QMenu on D-Bus so that a host process can show it and send clicks back. The adaptor
 * takes the bus calls, checks their size and asks the exporter, which reads the menu's actions
 * afresh for each answer and keeps no copy of the rows. In the other direction, action events on
 * the menu are gathered into one queued signal with a new revision number, on which hosts fetch
 * the layout again. Clicks are queued on the action, so they run after the call has returned.
 */
#include "Kavrel/Native/DBusMenuExporter.hpp"

#include <QAction>
#include <QDBusAbstractAdaptor>
#include <QDBusMetaType>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>

namespace kavrel {

namespace {

// Qt D-Bus can marshal these types only once they are registered, so this runs before the object
// goes on the bus. The lists are types of their own and need their own registration.
void registerTypes() {
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<QList<DBusMenuEvent>>();
}

/// The host's label: underscores mark mnemonics there, ampersands do in Qt.
QString labelOf(const QAction& action) {
    // "&Open" becomes "_Open", "Save_as" becomes "Save__as" and "A && B" becomes "A & B".
    QString label;
    const QString text = action.text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else if (c == QLatin1Char('&') && i + 1 < text.size()) {
            // Takes the character after the ampersand as well, so the second of a pair is not read
            // as the start of another mnemonic.
            const QChar next = text.at(++i);
            label += next == QLatin1Char('&') ? QString(next) : QStringLiteral("_") + next;
        } else {
            // An ampersand at the very end marks nothing and comes through as it is.
            label += c;
        }
    }
    return label;
}

QVariantMap filtered(QVariantMap properties, const DBusMenuExporter::PropertyFilter& names) {
    if (!names) return properties;
    for (auto it = properties.begin(); it != properties.end();) {
        // erase already returns the entry after the removed one, so the loop header must not
        // advance as well.
        it = names->contains(it.key()) ? std::next(it) : properties.erase(it);
    }
    return properties;
}

}  // namespace

// An empty list asks for all properties. It becomes "no filter", since an empty set would strip
// every property.
DBusMenuExporter::PropertyFilter DBusMenuExporter::filterOf(const QStringList& propertyNames) {
    if (propertyNames.isEmpty()) return std::nullopt;
    return QSet<QString>(propertyNames.begin(), propertyNames.end());
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    // A D-Bus signature cannot describe a structure that contains itself, so each child travels
    // inside a variant.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children) argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    // Cleared first, so that reading into a used item does not add to its old children.
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        DBusMenuLayoutItem entry;
        // The variant holds the child still marshalled; reading it calls this operator again, down
        // to items whose array is empty.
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
    // The order of the fields is the wire format: the reading operator below has to take them in
    // the same order.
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

/// The menu's interface on the bus. Its callers are any program on the session bus: each call
/// does a bounded amount of work and gets an answer, an error where it asks for what is not there.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    // ExportAdaptors looks for adaptors among the children of the registered object, so the
    // exporter has to be the parent. It also makes the plain pointer to it last as long as the
    // adaptor.
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter) : QDBusAbstractAdaptor(exporter), exporter_(exporter) {
        // LayoutUpdated is emitted on the adaptor itself, so no signal of the exporter needs
        // passing on.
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
        // Once an error reply is sent, Qt drops the slot's return value and output arguments; the
        // 0 does not reach the caller. The other refusals here work the same way.
        if (refusesNames(propertyNames)) return 0;
        layout = exporter_->layout(parentId, DBusMenuExporter::filterOf(propertyNames));
        return exporter_->revision();
    }
    QList<kavrel::DBusMenuItemProperties> GetGroupProperties(const QList<int>& ids, const QStringList& names) {
        // The second check is skipped when the first refuses, so a call gets one error reply at
        // most.
        if (refusesIds(ids.size()) || refusesNames(names)) return {};
        const DBusMenuExporter::PropertyFilter filter = DBusMenuExporter::filterOf(names);
        QList<DBusMenuItemProperties> found;
        QSet<int> answered;
        for (const int id : ids) {
            // Unknown ids are left out and repeated ones answered once: 2, 2, 99 in a menu of five
            // rows gives a single entry, for 2.
            if (!exporter_->exists(id) || answered.contains(id)) continue;
            answered.insert(id);
            found.append({id, exporter_->properties(id, filter)});
        }
        return found;
    }
    QDBusVariant GetProperty(int id, const QString& name) {
        if (!exporter_->exists(id)) {
            exporter_->sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu entry %1").arg(id));
            return {};
        }
        // An entry can exist without the property, such as the label of a separator; the map then
        // yields an invalid value, which is answered with an error.
        const QVariant value = exporter_->properties(id, QSet<QString>{name}).value(name);
        if (!value.isValid()) {
            exporter_->sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("menu entry %1 has no property %2").arg(id).arg(name));
            return {};
        }
        return QDBusVariant(value);
    }
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) { exporter_->handleEvent(id, eventId); }
    /// One click of the batch runs, the first on an enabled row: a user clicks one row at a time.
    QList<int> EventGroup(const QList<kavrel::DBusMenuEvent>& events) {
        if (refusesIds(events.size())) return {};
        QList<int> unknown;
        QSet<int> named;
        bool acted = false;
        for (const DBusMenuEvent& event : events) {
            if (!exporter_->exists(event.id)) {
                // Each unknown id is reported once, in the order of first mention.
                if (!named.contains(event.id)) unknown.append(event.id);
                named.insert(event.id);
            } else if (!acted) {
                // Stays false for an event that is no click or for a click on a disabled row, so a
                // later event of the batch can still act.
                acted = exporter_->handleEvent(event.id, event.eventId);
            }
        }
        return unknown;
    }
    // The rows are always up to date: nothing to prepare before the host shows them.
    bool AboutToShow(int) { return false; }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        if (refusesIds(ids.size())) return {};
        QSet<int> named;
        for (const int id : ids) {
            // Known ids are not reported; unknown ones go to the second output list, once each.
            if (!exporter_->exists(id) && !named.contains(id)) idErrors.append(id);
            named.insert(id);
        }
        return {};
    }

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    /// Answers LimitsExceeded to a call naming more entries, or more property names, than any
    /// host needs; whether it did.
    bool refusesIds(qsizetype count) {
        // A call with exactly the limit still passes.
        if (count <= DBusMenuExporter::maxIdsPerCall) return false;
        exporter_->sendErrorReply(QDBusError::LimitsExceeded,
                       QStringLiteral("at most %1 menu entries a call").arg(DBusMenuExporter::maxIdsPerCall));
        return true;
    }
    bool refusesNames(const QStringList& names) {
        if (names.size() <= DBusMenuExporter::maxNamesPerCall) return false;
        exporter_->sendErrorReply(QDBusError::LimitsExceeded,
                       QStringLiteral("at most %1 property names a call").arg(DBusMenuExporter::maxNamesPerCall));
        return true;
    }

    DBusMenuExporter* exporter_;
};

DBusMenuExporter::DBusMenuExporter(QDBusConnection connection, QString path, QMenu& menu, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), path_(std::move(path)), menu_(&menu) {
    registerTypes();
    // Made before the object is registered, so that the interface is there to export.
    adaptor_ = new DBusMenuAdaptor(this);
    connection_.registerObject(path_, this, QDBusConnection::ExportAdaptors);
    // A row's text or state changing, a row coming or going: the menu hears of each.
    menu.installEventFilter(this);
}

DBusMenuExporter::~DBusMenuExporter() {
    // The menu may have gone first.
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
    // Three rows changing before the event loop runs again give one signal and raise the revision
    // by 1, not 3.
    changePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a change made in response to it schedules a further
            // one.
            changePending_ = false;
            // Raised before the signal, so a host that answers with GetLayout gets the number it
            // was told.
            ++revision_;
            // 0 is the menu itself: the whole layout counts as changed.
            emit adaptor_->LayoutUpdated(revision_, 0);
        },
        Qt::QueuedConnection);
}

// Ids are positions counted from 1: with five rows, 1 is the first, 5 the last, and 6 or a
// negative id gives null. Adding or removing a row renumbers those after it, so an id holds only
// until the next change of the layout.
QAction* DBusMenuExporter::actionOf(int id) const {
    if (!menu_ || id < 1) return nullptr;
    const QList<QAction*> actions = menu_->actions();
    return id <= actions.size() ? actions.at(id - 1) : nullptr;
}

// Id 0 stands for the menu itself and exists also when the menu has no rows or is gone.
bool DBusMenuExporter::exists(int id) const { return id == 0 || actionOf(id) != nullptr; }

// An unknown id gives an empty map, the same as a filter that matches nothing; callers that must
// tell them apart ask exists() first.
QVariantMap DBusMenuExporter::properties(int id, const PropertyFilter& propertyNames) const {
    QVariantMap properties;
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (const QAction* action = actionOf(id)) {
        // A separator carries neither label nor enabled state, only its type and whether it is
        // visible.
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

// The result is one level deep: the root lists its rows, and a row asked for by its own id comes
// without children.
DBusMenuLayoutItem DBusMenuExporter::layout(int parentId, const PropertyFilter& propertyNames) const {
    DBusMenuLayoutItem item{parentId, properties(parentId, propertyNames), {}};
    if (parentId == 0 && menu_) {
        // Starts at 1 because the counter serves as the row's id.
        for (qsizetype i = 1; i <= menu_->actions().size(); ++i) {
            item.children.append({int(i), properties(int(i), propertyNames), {}});
        }
    }
    return item;
}

// Tells whether a click was queued, which EventGroup uses to stop after the first.
bool DBusMenuExporter::handleEvent(int id, const QString& eventId) {
    // The id is resolved now, while the click runs later: rows added or removed in between do not
    // turn it into a click on another row.
    QAction* action = actionOf(id);
    // A greyed-out row does nothing, also when a host sends its click anyway.
    if (action == nullptr || eventId != QLatin1String("clicked") || action->isSeparator() || !action->isEnabled()) {
        return false;
    }
    // After the reply: the row's action may open windows or end the app.
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    return true;
}

}  // namespace kavrel

#include "DBusMenuExporter.moc"
