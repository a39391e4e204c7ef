#include "tests/appsupport/FakeWindowManager.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"
#include "Kavrel/Features/MenuBar/TrayGlyph.hpp"
#include "Kavrel/Native/DBusMenuExporter.hpp"
#include "Kavrel/Native/StatusNotifierItem.hpp"
#include "Kavrel/Native/WindowManagerIpc.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <memory>

using namespace kavrel;

// Named: the area's tests build as one unit, beside helpers of the same names.
namespace trayhost {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString itemPath = QStringLiteral("/StatusNotifierItem");

/// A name for the test's watcher that no other program on the test bus watches for: their tray
/// items keep to Qt's own icon.
QString testWatcherName() {
    return QStringLiteral("org.kde.StatusNotifierWatcher.test%1").arg(QCoreApplication::applicationPid());
}

/// How the watcher answers an item that registers.
enum class Answer { accepts, refuses, staysSilent };

/// A tray host's watcher on a connection of its own: it takes the items that register (or
/// refuses them, or never answers), and calls them as a bar does when the user clicks their icons.
class FakeTrayWatcher final : public QDBusVirtualObject {
    Q_OBJECT
public:
    explicit FakeTrayWatcher(int generation, Answer answer = Answer::accepts)
        : answer_(answer), name_(QStringLiteral("fake-tray-watcher-%1").arg(generation)),
          connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {}

    ~FakeTrayWatcher() override {
        connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        connection_.unregisterService(testWatcherName());
        QDBusConnection::disconnectFromBus(name_);
    }

    bool start() {
        return connection_.isConnected() &&
               connection_.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this) &&
               connection_.registerService(testWatcherName());
    }

    /// A method of the item at `service`, answered while the test's event loop runs on.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return connection_.call(message, QDBus::BlockWithGui);
    }
    QDBusMessage clickItem(const QString& service, const char* method, QPoint at) {
        return call(service, itemPath, itemInterface, QString::fromLatin1(method), {at.x(), at.y()});
    }
    QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name) {
        const QDBusMessage reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }
    /// Counts a signal of the item, as a host listening for it does.
    bool listen(const QString& service, const QString& path, const QString& interface, const QString& name) {
        return connection_.connect(service, path, interface, name, this, SLOT(heard()));
    }

    QStringList registered;
    /// Every item that asked, taken or not.
    QStringList asked;
    int signalsHeard = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("RegisterStatusNotifierItem") || message.arguments().size() != 1) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
            return true;
        }
        asked << message.arguments().first().toString();
        switch (answer_) {
            case Answer::accepts:
                registered << message.arguments().first().toString();
                connection.send(message.createReply());
                break;
            case Answer::refuses:
                connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("no items here")));
                break;
            case Answer::staysSilent: break;
        }
        return true;
    }

public slots:
    void heard() { ++signalsHeard; }

private:
    Answer answer_;
    QString name_;
    QDBusConnection connection_;
};

std::unique_ptr<FakeTrayWatcher> startWatcher(int generation, Answer answer = Answer::accepts) {
    auto watcher = std::make_unique<FakeTrayWatcher>(generation, answer);
    return watcher->start() ? std::move(watcher) : nullptr;
}

StatusNotifierImages imagesOf(const QVariant& value) {
    StatusNotifierImages images;
    value.value<QDBusArgument>() >> images;
    return images;
}

struct Calls {
    int open = 0;
};

QString text(const char* key) { return KavrelCopy::shared().text(key); }

// The icon hosts draw: the glyph at 22 and 44 pixels, each pixel's alpha, red, green and blue
// in that byte order; a host hears NewIcon when the glyph changes and only then.
TEST(TrayHostTest, TheItemRegistersAndShowsTheGlyphInTheHostsByteOrder) {
    qDBusRegisterMetaType<StatusNotifierImage>();
    qDBusRegisterMetaType<StatusNotifierImages>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
    const std::unique_ptr<FakeTrayWatcher> watcher = startWatcher(1);
    ASSERT_NE(watcher, nullptr) << "no session bus to test on";
    test::ModelHarness harness;
    MenuBarTrayItem tray(harness.model(), {}, nullptr, DesktopSurfaces::TrayClick::popover, {}, testWatcherName());
    const QString item = tray.statusNotifierItem()->serviceName();
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return watcher->registered.contains(item); }));
    EXPECT_EQ(tray.icon(), nullptr) << "no X11 tray icon beside the item a host shows";

    EXPECT_EQ(watcher->property(item, itemPath, itemInterface, QStringLiteral("ItemIsMenu")), QVariant(false));
    EXPECT_EQ(watcher->property(item, itemPath, itemInterface, QStringLiteral("Category")),
              QVariant(QStringLiteral("ApplicationStatus")));
    EXPECT_EQ(watcher->property(item, itemPath, itemInterface, QStringLiteral("Status")),
              QVariant(QStringLiteral("Active")));
    EXPECT_EQ(watcher->property(item, itemPath, itemInterface, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
              QStringLiteral("/MenuBar"));

    const auto expectGlyph = [&](TrayGlyph::State state) {
        const StatusNotifierImages images =
            imagesOf(watcher->property(item, itemPath, itemInterface, QStringLiteral("IconPixmap")));
        ASSERT_EQ(images.size(), 2);
        for (const StatusNotifierImage& wire : images) {
            SCOPED_TRACE(wire.width);
            const QImage drawn =
                TrayGlyph::image(state, wire.width, tray.glyphHint()).convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(QSize(wire.width, wire.height), drawn.size());
            ASSERT_EQ(wire.pixels.size(), wire.width * wire.height * 4);
            int opaque = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb pixel = drawn.pixel(x, y);
                    const auto* bytes =
                        reinterpret_cast<const uchar*>(wire.pixels.constData()) + (y * wire.width + x) * 4;
                    ASSERT_EQ(bytes[0], qAlpha(pixel)) << x << "," << y;
                    ASSERT_EQ(bytes[1], qRed(pixel)) << x << "," << y;
                    ASSERT_EQ(bytes[2], qGreen(pixel)) << x << "," << y;
                    ASSERT_EQ(bytes[3], qBlue(pixel)) << x << "," << y;
                    if (qAlpha(pixel) == 255) ++opaque;
                }
            }
            EXPECT_GT(opaque, 0) << "a glyph to see";
        }
        EXPECT_EQ(QSize(images[0].width, images[0].height), QSize(22, 22));
        EXPECT_EQ(QSize(images[1].width, images[1].height), QSize(44, 44));
    };
    expectGlyph(TrayGlyph::State::idle);

    ASSERT_TRUE(watcher->listen(item, itemPath, itemInterface, QStringLiteral("NewIcon")));
    std::uint64_t sequence = 1000;
    test::AppModelProbe::notifyPhase(harness.model(), RecordingPhase::recording, ++sequence);
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return watcher->signalsHeard == 1; }));
    expectGlyph(TrayGlyph::State::recording);
    StatusNotifierToolTip toolTip;
    watcher->property(item, itemPath, itemInterface, QStringLiteral("ToolTip")).value<QDBusArgument>() >> toolTip;
    EXPECT_TRUE(toolTip.title.contains(text("common.recording_bar_live"))) << toolTip.title.toStdString();

    // The same glyph in another phase, and the language switched: the host is not told again.
    test::AppModelProbe::notifyPhase(harness.model(), RecordingPhase::recordingNoAudioWarning, ++sequence);
    const QString language = KavrelCopy::shared().language();
    KavrelCopy::shared().setLanguage(language == QLatin1String("en") ? QStringLiteral("nl") : QStringLiteral("en"));
    // A reply leaves the item after any signal sent before it.
    watcher->property(item, itemPath, itemInterface, QStringLiteral("Id"));
    EXPECT_EQ(watcher->signalsHeard, 1);
    KavrelCopy::shared().setLanguage(language);
    test::AppModelProbe::notifyPhase(harness.model(), RecordingPhase::pausedUser, ++sequence);
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return watcher->signalsHeard == 2; }));
    expectGlyph(TrayGlyph::State::paused);
}

// Where a click at the bar opens the menu and the popover, for the point the host passes: at
// that point where it can be the click's on the bar and the app can put a window there (X11 by
// the pointer; X11 and XWayland outside the usable area, which sway's socket tells, on sway, as
// it tells the panels), elsewhere as for no point (0,0): at the pointer, or on the main window
// where the pointer is unknown. waybar passes the click's place inside the icon (6,12): no place
// on a bar elsewhere, nor on a bar at the top, whose top left corner holds no tray. On native
// Wayland the menu shows on the main window, which a left click brings forward. The popover
// stays inside the usable area.
TEST(TrayHostTest, TheMenuAndThePopoverOpenWhereTheHostSaysTheClickWas) {
    const std::unique_ptr<FakeTrayWatcher> watcher = startWatcher(2);
    ASSERT_NE(watcher, nullptr) << "no session bus to test on";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), screen) << "the offscreen screen has no work area";
    const QPoint onTopBar = screen.topLeft() + QPoint(300, 12);
    const QPoint inIcon = screen.topLeft() + QPoint(6, 12);
    const QPoint pointer = screen.topLeft() + QPoint(screen.width() / 2 + 100, 120);
    const QRect swaybarAtTop = screen.adjusted(0, 27, 0, 0);
    const QRect waybarAtBottom = screen.adjusted(0, 0, 0, -30);
    const QRect waybarAtTop = screen.adjusted(0, 30, 0, 0);

    enum class Where { atClick, atPointer, onMainWindow, insideMainWindow };
    struct Case {
        const char* desktop;
        const char* platform;
        bool waylandSession;
        std::optional<QRect> swayWorkspace;  // sway's socket tells the workspace; else none is asked
        QPoint host;
        QPoint pointer;
        Where menu;
        Where popover;
    };
    const Case cases[] = {
        {"X11, the host's point by the pointer", "xcb", false, std::nullopt, onTopBar, onTopBar + QPoint(3, 2),
         Where::atClick, Where::atClick},
        {"X11, the host tells no point", "xcb", false, std::nullopt, QPoint(0, 0), pointer, Where::atPointer,
         Where::atPointer},
        {"X11, a point inside the icon, far from the pointer", "xcb", false, std::nullopt, inIcon, pointer,
         Where::atPointer, Where::atPointer},
        {"XWayland on sway, swaybar at the top", "xcb", true, swaybarAtTop, onTopBar, pointer, Where::atClick,
         Where::atClick},
        {"XWayland on sway, waybar at the bottom passes a point inside the icon", "xcb", true, waybarAtBottom, inIcon,
         pointer, Where::onMainWindow, Where::atPointer},
        {"XWayland on sway, waybar at the top passes a point inside the icon", "xcb", true, waybarAtTop, inIcon,
         pointer, Where::onMainWindow, Where::atPointer},
        {"XWayland, no bar known, a point", "xcb", true, std::nullopt, onTopBar, pointer, Where::onMainWindow,
         Where::atPointer},
        {"XWayland, the host tells no point", "xcb", true, swaybarAtTop, QPoint(0, 0), pointer, Where::onMainWindow,
         Where::atPointer},
        {"XWayland, a point on no screen", "xcb", true, swaybarAtTop, QPoint(-5000, -5000), pointer,
         Where::onMainWindow, Where::atPointer},
        {"native Wayland", "wayland", true, swaybarAtTop, onTopBar, pointer, Where::insideMainWindow,
         Where::onMainWindow},
    };
    test::ModelHarness harness;
    QWidget mainWindow;
    mainWindow.setGeometry(screen.left() + 200, screen.top() + 150, 320, 240);
    Calls calls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        mainWindow.hide();
        QCursor::setPos(c.pointer);
        std::optional<test::FakeWindowManager> sway;
        std::map<std::string, std::string> environment;
        if (c.swayWorkspace) {
            sway.emplace();
            sway->answer(WindowManagerIpc::Request::outputs, test::swayList({test::swayOutput("HEADLESS-1", screen)}));
            sway->answer(WindowManagerIpc::Request::workspaces,
                         test::swayList({test::swayWorkspace("HEADLESS-1", *c.swayWorkspace)}));
            environment["SWAYSOCK"] = sway->path().toStdString();
        }
        const QRect area = c.swayWorkspace.value_or(screen);
        MenuBarPopoverView::Actions actions;
        actions.openMainWindow = [&] {
            ++calls.open;
            mainWindow.show();
        };
        const QString platform = QString::fromLatin1(c.platform);
        TrayMenuPlacement placement{&mainWindow, platform, c.waylandSession, [environment](const std::string& name) {
                                        const auto found = environment.find(name);
                                        return found == environment.end() ? std::nullopt
                                                                          : std::optional<std::string>(found->second);
                                    }};
        MenuBarTrayItem tray(harness.model(), actions, nullptr, DesktopSurfaces::on(c.platform).trayClick,
                             std::move(placement), testWatcherName());
        const QString item = tray.statusNotifierItem()->serviceName();
        ASSERT_TRUE(test::ModelHarness::eventually([&] { return watcher->registered.contains(item); }));

        int opened = calls.open;
        watcher->clickItem(item, "ContextMenu", c.host);
        if (c.menu == Where::insideMainWindow) {
            QTRY_VERIFY(tray.menuInWindow() != nullptr && tray.menuInWindow()->isVisible());
            EXPECT_FALSE(tray.menu()->isVisible());
            EXPECT_FALSE(tray.menuInWindow()->isWindow());
            EXPECT_EQ(tray.menuInWindow()->window(), &mainWindow);
            tray.menuInWindow()->hide();
        } else {
            QTRY_VERIFY(tray.menu()->isVisible());
            const QPoint menuAt = tray.menu()->geometry().topLeft();
            switch (c.menu) {
                case Where::atClick: EXPECT_EQ(menuAt, c.host); break;
                case Where::atPointer: EXPECT_EQ(menuAt, c.pointer); break;
                default:
                    EXPECT_EQ(tray.menu()->windowHandle()->transientParent(), mainWindow.windowHandle());
                    EXPECT_TRUE(mainWindow.frameGeometry().contains(menuAt));
                    break;
            }
            tray.menu()->close();
        }
        const bool onMainWindow = c.menu == Where::onMainWindow || c.menu == Where::insideMainWindow;
        EXPECT_EQ(calls.open, opened + (onMainWindow ? 1 : 0));
        EXPECT_EQ(tray.popover(), nullptr) << "a right click is no click on the icon";

        opened = calls.open;
        watcher->clickItem(item, "Activate", c.host);
        if (c.popover == Where::onMainWindow) {
            ASSERT_TRUE(test::ModelHarness::eventually([&] { return calls.open == opened + 1; }));
            EXPECT_EQ(tray.popover(), nullptr);
            continue;
        }
        QTRY_VERIFY(tray.popover() != nullptr && tray.popover()->isVisible());
        const QPoint expected =
            MenuBarTrayItem::popoverOrigin(c.popover == Where::atClick ? c.host : c.pointer, tray.popover()->size(), area);
        EXPECT_EQ(tray.popover()->pos(), expected);
        EXPECT_TRUE(area.contains(tray.popover()->geometry())) << "clear of the bar";
        EXPECT_EQ(calls.open, opened);
        // A second click on the icon closes it.
        watcher->clickItem(item, "Activate", c.host);
        QTRY_VERIFY(!tray.popover() || !tray.popover()->isVisible());
    }
}

// A host that draws its own menus reads the app's rows from the bus and reports the click on
// one; the rows it shows follow the app's state.
TEST(TrayHostTest, AHostDrawsTheExportedMenuAndItsClicksActOnTheRows) {
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    const std::unique_ptr<FakeTrayWatcher> watcher = startWatcher(3);
    ASSERT_NE(watcher, nullptr) << "no session bus to test on";
    test::ModelHarness harness;
    ASSERT_TRUE(harness.signInDemo());
    Calls calls;
    MenuBarPopoverView::Actions actions;
    actions.openMainWindow = [&] { ++calls.open; };
    MenuBarTrayItem tray(harness.model(), actions, nullptr, DesktopSurfaces::TrayClick::popover, {}, testWatcherName());
    const QString item = tray.statusNotifierItem()->serviceName();
    const QString menuPath = QStringLiteral("/MenuBar");
    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

    const auto layout = [&] {
        const QDBusMessage reply = watcher->call(item, menuPath, menuInterface, QStringLiteral("GetLayout"),
                                                 {0, -1, QStringList()});
        DBusMenuLayoutItem root;
        if (reply.arguments().size() == 2) reply.arguments().at(1).value<QDBusArgument>() >> root;
        return root;
    };
    DBusMenuLayoutItem root = layout();
    const QList<QAction*> rows = tray.menu()->actions();
    ASSERT_EQ(root.children.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->objectName().toStdString());
        const QVariantMap& shown = root.children[i].properties;
        if (rows[i]->isSeparator()) {
            EXPECT_EQ(shown.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
            continue;
        }
        EXPECT_EQ(shown.value(QStringLiteral("label")).toString(), rows[i]->text());
        EXPECT_EQ(shown.value(QStringLiteral("enabled")).toBool(), rows[i]->isEnabled());
    }

    // The host's click on "open" opens the main window, once.
    QAction* open = nullptr;
    for (QAction* row : rows) {
        if (row->objectName() == QLatin1String("trayMenuOpen")) open = row;
    }
    ASSERT_NE(open, nullptr);
    const int id = root.children[rows.indexOf(open)].id;
    watcher->call(item, menuPath, menuInterface, QStringLiteral("Event"),
                  {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return calls.open == 1; }));

    // A recording starts: the host hears that the layout changed and reads the stop row.
    ASSERT_TRUE(watcher->listen(item, menuPath, menuInterface, QStringLiteral("LayoutUpdated")));
    test::AppModelProbe::notifyPhase(harness.model(), RecordingPhase::recording, 1000);
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return watcher->signalsHeard >= 1; }));
    root = layout();
    QStringList labels;
    for (const DBusMenuLayoutItem& child : root.children) {
        labels << child.properties.value(QStringLiteral("label")).toString();
    }
    EXPECT_TRUE(labels.contains(text("mac.menubar_stop"))) << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(calls.open, 1);
}

// A bar that restarts brings a new watcher, which gets the item again; without any watcher,
// Qt's own tray icon stands in, and a watcher that comes later takes over from it.
TEST(TrayHostTest, TheItemRegistersAgainWithANewWatcherAndQtsIconStandsInWithoutOne) {
    test::ModelHarness harness;
    MenuBarTrayItem tray(harness.model(), {}, nullptr, DesktopSurfaces::TrayClick::popover, {}, testWatcherName());
    ASSERT_NE(tray.icon(), nullptr) << "no watcher: Qt's tray icon";
    EXPECT_EQ(tray.icon()->contextMenu(), tray.menu());
    EXPECT_FALSE(tray.statusNotifierItem()->isRegistered());
    const QString item = tray.statusNotifierItem()->serviceName();

    std::unique_ptr<FakeTrayWatcher> watcher = startWatcher(4);
    ASSERT_NE(watcher, nullptr) << "no session bus to test on";
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return watcher->registered == QStringList{item}; }));
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return tray.icon() == nullptr; }));

    watcher.reset();
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return !tray.statusNotifierItem()->isRegistered(); }));
    watcher = startWatcher(5);
    ASSERT_NE(watcher, nullptr);
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return watcher->registered == QStringList{item}; }));
    EXPECT_TRUE(test::ModelHarness::eventually([&] { return tray.statusNotifierItem()->isRegistered(); }));
    EXPECT_EQ(tray.icon(), nullptr) << "the item stays the way in while the bar restarts";
}

// A watcher that refuses the item, with an error or by never answering, leaves the user Qt's
// tray icon, as if there were no watcher; a bar restarted with a watcher that takes the item
// takes over from it.
TEST(TrayHostTest, QtsIconStandsInForAnItemTheWatcherRefusesUntilAWatcherTakesIt) {
    struct Case {
        const char* watcher;
        Answer answer;
    };
    const Case cases[] = {{"answers an error", Answer::refuses}, {"never answers", Answer::staysSilent}};
    int generation = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.watcher);
        std::unique_ptr<FakeTrayWatcher> watcher = startWatcher(++generation, c.answer);
        ASSERT_NE(watcher, nullptr) << "no session bus to test on";
        test::ModelHarness harness;
        // Short enough for the silent watcher's row, long enough for a loaded machine's answer.
        MenuBarTrayItem tray(harness.model(), {}, nullptr, DesktopSurfaces::TrayClick::popover, {}, testWatcherName(),
                             std::chrono::seconds(2));
        const QString item = tray.statusNotifierItem()->serviceName();
        EXPECT_EQ(tray.icon(), nullptr) << "a watcher is on the bus: no stand-in before it answers";
        ASSERT_TRUE(test::ModelHarness::eventually([&] { return tray.icon() != nullptr; }));
        EXPECT_EQ(watcher->asked, QStringList{item});
        EXPECT_FALSE(tray.statusNotifierItem()->isRegistered());
        EXPECT_EQ(tray.icon()->contextMenu(), tray.menu());
        EXPECT_TRUE(tray.icon()->isVisible());
        EXPECT_FALSE(tray.icon()->icon().isNull());
        EXPECT_EQ(tray.icon()->toolTip(), QStringLiteral("Kavrey"));

        watcher.reset();
        watcher = startWatcher(++generation);
        ASSERT_NE(watcher, nullptr);
        ASSERT_TRUE(test::ModelHarness::eventually([&] { return watcher->registered == QStringList{item}; }));
        EXPECT_TRUE(test::ModelHarness::eventually([&] { return tray.icon() == nullptr; }));
        EXPECT_TRUE(tray.statusNotifierItem()->isRegistered());
    }
}

}  // namespace trayhost

#include "TrayHostTests.moc"
