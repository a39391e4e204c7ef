#include "tests/appsupport/ModelHarness.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"
#include "Kavrel/Native/DBusMenuExporter.hpp"
#include "Kavrel/Native/StatusNotifierItem.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QMenu>
#include <gtest/gtest.h>

#include <memory>

using namespace kavrel;

// Named: the area's tests build as one unit, beside helpers of the same names.
namespace traymenucallers {

const QString menuPath = QStringLiteral("/MenuBar");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString limitsExceeded = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");
const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

/// A watcher name nobody owns: the tray item keeps to Qt's icon and the menu is on the bus alone.
QString noWatcher() {
    return QStringLiteral("org.kde.StatusNotifierWatcher.nobody%1").arg(QCoreApplication::applicationPid());
}

/// The app's tray menu on the bus, as its own item exports it, signed out (so "start",
/// "pause" and "settings" are greyed out), and a program on the session bus that calls it.
class TrayMenuCaller {
public:
    TrayMenuCaller()
        : caller_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-menu-caller"))) {
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<QList<DBusMenuEvent>>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        MenuBarPopoverView::Actions actions;
        actions.openMainWindow = [this] { ++opened; };
        actions.quit = [this] { ++quits; };
        tray_ = std::make_unique<MenuBarTrayItem>(harness_.model(), actions, nullptr,
                                                  DesktopSurfaces::TrayClick::popover, TrayMenuPlacement{},
                                                  noWatcher());
        menuOwner_ = QDBusConnection(tray_->statusNotifierItem()->connectionName()).baseService();
    }
    ~TrayMenuCaller() {
        tray_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-menu-caller"));
    }

    bool ready() const { return caller_.isConnected() && !menuOwner_.isEmpty(); }
    QMenu& menu() const { return *tray_->menu(); }
    /// The row's id on the bus: rows count from 1 in their order.
    int idOf(const char* objectName) const {
        const QList<QAction*> rows = menu().actions();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i]->objectName() == QLatin1String(objectName)) return int(i + 1);
        }
        return -1;
    }

    /// Calls the menu without blocking this thread (which serves the menu) and waits for the
    /// answer; then runs what the call left queued on this thread, as the row actions are.
    QDBusMessage call(const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(menuOwner_, menuPath, menuInterface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = caller_.asyncCall(message);
        if (!test::ModelHarness::eventually([&] { return pending.isFinished(); })) {
            ADD_FAILURE() << "no answer to " << method.toStdString();
        }
        QCoreApplication::sendPostedEvents();
        return pending.reply();
    }

    int opened = 0;
    int quits = 0;

private:
    test::ModelHarness harness_;
    QDBusConnection caller_;
    std::unique_ptr<MenuBarTrayItem> tray_;
    QString menuOwner_;
};

QList<DBusMenuItemProperties> entriesOf(const QDBusMessage& reply) {
    QList<DBusMenuItemProperties> entries;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        reply.arguments().first().value<QDBusArgument>() >> entries;
    }
    return entries;
}

QVariant clicks(int id, qsizetype count) {
    return QVariant::fromValue(
        QList<DBusMenuEvent>(count, DBusMenuEvent{id, QStringLiteral("clicked"), QDBusVariant(0), 0}));
}

// A caller that names entries over and over, names entries that do not exist, or asks for more
// entries or property names than any host needs, gets each entry once, none it did not name,
// only the properties it named, and an error where it asked too much; never an answer that
// grows with what it asked.
TEST(TrayMenuCallerTest, PropertiesOfManyEntriesAreAnsweredOnceEachAndBounded) {
    TrayMenuCaller menu;
    ASSERT_TRUE(menu.ready()) << "no session bus to test on";
    const int rows = int(menu.menu().actions().size());
    const int open = menu.idOf("trayMenuOpen");
    const int record = menu.idOf("trayMenuRecord");
    ASSERT_GT(open, 0);
    ASSERT_GT(record, 0);

    QList<int> repeated;
    for (int i = 0; i < 500; ++i) repeated << open << record;
    QList<int> unknownAndRepeated = {0, open, 99, -1, open, rows + 1, 0, record, 100000};
    QList<int> hundredThousand;
    for (int i = 0; i < 100000; ++i) hundredThousand << (i % (rows + 1));
    QList<int> hundredThousandUnknown;
    for (int i = 0; i < 100000; ++i) hundredThousandUnknown << rows + 1 + i;
    QList<int> atTheLimit(DBusMenuExporter::maxIdsPerCall, open);
    QStringList hundredThousandNames;
    for (int i = 0; i < 100000; ++i) hundredThousandNames << QStringLiteral("name%1").arg(i);
    QStringList namesAtTheLimit(DBusMenuExporter::maxNamesPerCall, QStringLiteral("label"));
    const QStringList labelTwiceAndUnknown = {QStringLiteral("label"), QStringLiteral("no-such-property"),
                                              QStringLiteral("label"), QStringLiteral("enabled")};

    struct Case {
        const char* asked;
        QList<int> ids;
        QStringList names;
        QString error;  // empty: answered
        QList<int> answered;
        QStringList properties;  // of the "open" row; empty: all of them
    };
    const QStringList all = {QStringLiteral("enabled"), QStringLiteral("label"), QStringLiteral("visible")};
    const Case cases[] = {
        {"two rows 500 times each", repeated, {}, {}, {open, record}, all},
        {"unknown ids among known ones", unknownAndRepeated, {}, {}, {0, open, record}, all},
        {"as many ids as a call may name", atTheLimit, {}, {}, {open}, all},
        {"100,000 ids", hundredThousand, {}, limitsExceeded, {}, {}},
        {"100,000 unknown ids", hundredThousandUnknown, {}, limitsExceeded, {}, {}},
        {"a name twice and an unknown one", {open, record}, labelTwiceAndUnknown, {}, {open, record},
         {QStringLiteral("enabled"), QStringLiteral("label")}},
        {"as many names as a call may name", {open}, namesAtTheLimit, {}, {open}, {QStringLiteral("label")}},
        {"100,000 names", {open}, hundredThousandNames, limitsExceeded, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const QDBusMessage reply =
            menu.call(QStringLiteral("GetGroupProperties"), {QVariant::fromValue(c.ids), c.names});
        if (!c.error.isEmpty()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorName(), c.error);
            continue;
        }
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        QList<int> answered;
        for (const DBusMenuItemProperties& entry : entriesOf(reply)) {
            answered << entry.id;
            if (entry.id == open) {
                EXPECT_EQ(entry.properties.keys(), c.properties);
            }
        }
        EXPECT_EQ(answered, c.answered);
    }

    // The layout's property names are bounded the same way.
    const QDBusMessage layout = menu.call(QStringLiteral("GetLayout"), {0, -1, hundredThousandNames});
    EXPECT_EQ(layout.errorName(), limitsExceeded);
    EXPECT_EQ(menu.call(QStringLiteral("GetLayout"), {0, -1, labelTwiceAndUnknown}).type(),
              QDBusMessage::ReplyMessage);
}

// A batch of clicks runs one row's action at most, and only an enabled row's: a click on a
// greyed-out row, or on one that does not exist, does nothing; a batch larger than any host
// sends is refused whole. Unknown entries are named back once each.
TEST(TrayMenuCallerTest, ABatchOfClicksRunsOneEnabledRowAtMost) {
    TrayMenuCaller menu;
    ASSERT_TRUE(menu.ready()) << "no session bus to test on";
    const int open = menu.idOf("trayMenuOpen");
    const int record = menu.idOf("trayMenuRecord");
    const int quit = menu.idOf("trayMenuQuit");
    ASSERT_FALSE(menu.menu().actions().at(record - 1)->isEnabled()) << "signed out: no recording to start";
    const int unknown = int(menu.menu().actions().size()) + 1;

    QList<DBusMenuEvent> greyedThenOpen(500, DBusMenuEvent{record, QStringLiteral("clicked"), QDBusVariant(0), 0});
    greyedThenOpen += QList<DBusMenuEvent>(500, DBusMenuEvent{open, QStringLiteral("clicked"), QDBusVariant(0), 0});
    greyedThenOpen += QList<DBusMenuEvent>(5, DBusMenuEvent{quit, QStringLiteral("clicked"), QDBusVariant(0), 0});
    QList<DBusMenuEvent> unknownAndHovered(300, DBusMenuEvent{unknown, QStringLiteral("clicked"), QDBusVariant(0), 0});
    unknownAndHovered += QList<DBusMenuEvent>(300, DBusMenuEvent{open, QStringLiteral("hovered"), QDBusVariant(0), 0});
    unknownAndHovered += DBusMenuEvent{unknown + 7, QStringLiteral("clicked"), QDBusVariant(0), 0};

    struct Case {
        const char* batch;
        QVariant events;
        QString error;
        int opened;
        QList<int> unknown;
    };
    const Case cases[] = {
        {"10,000 clicks on open", clicks(open, 10000), limitsExceeded, 0, {}},
        {"as many clicks on open as a batch may hold", clicks(open, DBusMenuExporter::maxIdsPerCall), {}, 1, {}},
        {"clicks on a greyed-out row", clicks(record, 1000), {}, 0, {}},
        {"greyed-out, then open, then quit", QVariant::fromValue(greyedThenOpen), {}, 1, {}},
        {"unknown rows and hovers", QVariant::fromValue(unknownAndHovered), {}, 0, {unknown, unknown + 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        menu.opened = 0;
        const QDBusMessage reply = menu.call(QStringLiteral("EventGroup"), {c.events});
        if (!c.error.isEmpty()) {
            EXPECT_EQ(reply.errorName(), c.error);
        } else {
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().value(0)), c.unknown);
        }
        EXPECT_EQ(menu.opened, c.opened);
        EXPECT_EQ(menu.quits, 0);
    }

    // One click at a time on a greyed-out row does nothing either; on an enabled one it acts.
    menu.opened = 0;
    const QVariant noData = QVariant::fromValue(QDBusVariant(0));
    menu.call(QStringLiteral("Event"), {record, QStringLiteral("clicked"), noData, 0u});
    menu.call(QStringLiteral("Event"), {unknown, QStringLiteral("clicked"), noData, 0u});
    EXPECT_EQ(menu.opened, 0);
    menu.call(QStringLiteral("Event"), {open, QStringLiteral("clicked"), noData, 0u});
    EXPECT_EQ(menu.opened, 1);
}

// A single property is answered for what exists, and with an error for an entry or a property
// that does not: the caller never waits out its time-out.
TEST(TrayMenuCallerTest, ASinglePropertyIsAnsweredOrRefusedWithAnError) {
    TrayMenuCaller menu;
    ASSERT_TRUE(menu.ready()) << "no session bus to test on";
    const int open = menu.idOf("trayMenuOpen");
    int separator = -1;
    for (qsizetype i = 0; i < menu.menu().actions().size(); ++i) {
        if (menu.menu().actions().at(i)->isSeparator()) separator = int(i + 1);
    }
    ASSERT_GT(separator, 0);
    const int unknown = int(menu.menu().actions().size()) + 1;

    struct Case {
        const char* asked;
        int id;
        QString name;
        QVariant value;  // invalid: an error
    };
    const Case cases[] = {
        {"the open row's label", open, QStringLiteral("label"), menu.menu().actions().at(open - 1)->text()},
        {"the open row's state", open, QStringLiteral("enabled"), true},
        {"the menu's own", 0, QStringLiteral("children-display"), QStringLiteral("submenu")},
        {"an unknown row", unknown, QStringLiteral("label"), {}},
        {"a negative id", -3, QStringLiteral("label"), {}},
        {"an unknown property", open, QStringLiteral("no-such-property"), {}},
        {"a separator's label", separator, QStringLiteral("label"), {}},
        {"no name", open, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const QDBusMessage reply = menu.call(QStringLiteral("GetProperty"), {c.id, c.name});
        if (!c.value.isValid()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorName(), invalidArgs);
            continue;
        }
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.arguments().value(0).value<QDBusVariant>().variant(), c.value);
    }
}

}  // namespace traymenucallers
