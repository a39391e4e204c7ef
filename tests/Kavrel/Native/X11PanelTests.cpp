#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Kavrel/Native/LiveIndicatorContent.hpp"
#include "Kavrel/Native/LiveIndicatorPanelController.hpp"
#include "Kavrel/Native/PanelIconButton.hpp"
#include "Kavrel/Native/RecPilDot.hpp"
#include "Kavrel/Native/X11FrameLoop.hpp"
#include "Kavrel/Native/X11WindowSource.hpp"
#include "Platform/Audio/ManualScheduler.hpp"
#include "tests/appsupport/PaintLog.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/support/ChildTest.hpp"
#include "tests/support/TestRequirement.hpp"
#include "tests/support/HangGuard.hpp"
#include "tests/support/VirtualDisplay.hpp"
#include "tests/support/WindowManager.hpp"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>

using namespace kavrel;
using kavrel::test::hangGuardMs;

namespace {

QString xprop(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xprop"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// Stops a process this test started.
void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Runs inside a real X server with a window manager, started by the test below.
KAVREL_CHILD_TEST(X11PanelChild, PanelFloatsOnEveryDesktopWithoutTakingTheFocus) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget front;
    front.setWindowTitle(QStringLiteral("front"));
    auto* field = new QLineEdit(&front);
    front.resize(300, 200);
    front.show();
    front.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &front && field->hasFocus(); }, 10000));

    auto* button = new PanelIconButton({QStringLiteral("stop.fill"), QStringLiteral("Stop opname"), Qt::red, Qt::white,
                                        32, 0, true, std::nullopt, QFont::DemiBold, std::nullopt});
    FloatingClickablePanel panel(button);
    panel.move(FloatingClickablePanel::topRightOrigin(FloatingClickablePanel::mainScreenVisibleFrame(), panel.size(), 16,
                                                      12));
    panel.orderFront();
    const QString id = QString::number(panel.winId());
    QString states;
    // On every desktop: the window manager keeps it as the desktop "all" (openbox) or as the
    // sticky state.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        states = xprop({QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        return states.contains(QStringLiteral("_NET_WM_STATE_STICKY")) ||
               states.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"));
    }, 10000)) << states.toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << states.toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << states.toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))) << states.toStdString();
    const QString hints = xprop({QStringLiteral("-id"), id, QStringLiteral("WM_HINTS")});
    EXPECT_TRUE(hints.contains(QStringLiteral("False"))) << "the panel must not ask for input focus: " << hints.toStdString();

    // The window in front keeps the focus, also a while after the panel was mapped.
    QTest::qWait(500);
    EXPECT_EQ(QApplication::activeWindow(), &front);
    EXPECT_TRUE(field->hasFocus());
    const QString active = xprop({QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    EXPECT_TRUE(active.contains(QStringLiteral("0x") + QString::number(front.winId(), 16))) << active.toStdString();
}

// Runs inside a real X server with a window manager, started by the test below.
KAVREL_CHILD_TEST(X11PanelChild, TheIndicatorKeepsClearOfTheTitleBarOfTheWindowInFront) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget front;
    front.setWindowTitle(QStringLiteral("meeting"));
    front.showMaximized();
    front.activateWindow();
    // The manager's frame is known once the window is maximised and active.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return QApplication::activeWindow() == &front && front.frameGeometry().y() < front.geometry().y() &&
               front.frameGeometry().width() >= front.screen()->availableGeometry().width();
    }, 10000));

    auto windows = std::make_shared<X11WindowSource>();
    ASSERT_TRUE(windows->isAvailable());
    const QRect frame = front.frameGeometry();
    const DesktopRect titleBar{frame.x(), frame.y(), frame.width(), front.geometry().y() - frame.y()};
    std::optional<DesktopRect> read;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        read = windows->activeWindowTitleBar();
        return read == titleBar;
    }, 10000)) << (read ? read->y : -1) << " " << (read ? read->height : -1);

    auto clock = std::make_shared<ManualClock>();
    auto scheduler = ManualScheduler::make(clock);
    LiveIndicatorPanelController indicator(scheduler->makeQueue("main"), clock, windows);
    auto* panel = new FloatingClickablePanel(new PanelIconButton({}));
    indicator.positionTopRight(panel);
    indicator.setPanel(panel);
    const QRect bar(titleBar.x, titleBar.y, titleBar.width, titleBar.height);
    EXPECT_FALSE(panel->geometry().intersects(bar));
    EXPECT_EQ(panel->y(), bar.bottom() + 1 + 12);
    EXPECT_TRUE(front.screen()->availableGeometry().contains(panel->geometry()));
    indicator.hide();

    // A full-screen window has no title bar to keep clear of.
    front.showFullScreen();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windows->activeWindowTitleBar(); }, 10000));
}

/// The watcher of a tray host (StatusNotifierWatcher) on the session bus. It answers on a thread
/// of its own, since the app asks it, and waits for the answer, on the test's thread.
class TrayHostWatcher final : public QDBusVirtualObject {
    Q_OBJECT
public:
    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface>)");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage ||
            message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
            return false;  // the introspection above
        }
        QList<QVariant> reply;
        if (message.member() == QLatin1String("RegisterStatusNotifierItem")) {
            std::lock_guard guard(lock_);
            items_.push_back(message.arguments().value(0).toString());
        } else if (message.member() == QLatin1String("Get")) {
            const bool version = message.arguments().value(1).toString() == QLatin1String("ProtocolVersion");
            reply = {QVariant::fromValue(QDBusVariant(version ? QVariant(0) : QVariant(true)))};
        }
        connection.send(message.createReply(reply));
        return true;
    }
    std::vector<QString> items() {
        std::lock_guard guard(lock_);
        return items_;
    }

private:
    std::mutex lock_;
    std::vector<QString> items_;
};

/// A tray host's watcher on the session bus for as long as it lives.
struct TrayHost {
    QThread thread;
    TrayHostWatcher* watcher = new TrayHostWatcher();
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-host"));
    bool started = false;

    TrayHost() {
        thread.start();
        watcher->moveToThread(&thread);
        started = bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")) &&
                  bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), watcher);
    }
    ~TrayHost() {
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(bus.name());
        thread.quit();
        thread.wait();
        delete watcher;
    }
};

/// One entry of an exported menu (com.canonical.dbusmenu layout): its properties and children.
struct ExportedMenuEntry {
    int id = 0;
    QVariantMap properties;
    std::vector<ExportedMenuEntry> children;
};

ExportedMenuEntry readMenuLayout(const QDBusArgument& argument) {
    ExportedMenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.push_back(readMenuLayout(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

/// Sends `call` without blocking the test's thread (which serves the app's objects) and waits.
QDBusMessage callAndWait(const QDBusMessage& call) {
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000)) {
        ADD_FAILURE() << "no answer on the session bus to " << call.member().toStdString();
    }
    return pending.reply();
}

// Runs inside a real X server, started by the test below, where the tray item is the desktop's
// StatusNotifierItem once a tray host's watcher is on the session bus.
KAVREL_CHILD_TEST(X11PanelChild, TheTrayItemExportsTheAppsMenuToTheTrayHost) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "needs a session bus: run the tests through scripts/with-test-services.sh";
    TrayHost host;
    ASSERT_TRUE(host.started) << "the watcher's name is taken on this bus";
    TrayHostWatcher* watcher = host.watcher;

    {
        test::ModelHarness harness;
        int opened = 0;
        MenuBarTrayItem tray(harness.model(), {[&] { ++opened; }, {}, {}, {}});
        // Trays of other test programs on the same bus register with this watcher too: the
        // item is the one of this process.
        const QString ownName = QStringLiteral("-%1-").arg(QCoreApplication::applicationPid());
        QString item;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QString& registered : watcher->items()) {
                    if (registered.contains(ownName)) item = registered;
                }
                return !item.isEmpty();
            },
            10000))
            << "no item registered";

        QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        const QDBusMessage menuPath = callAndWait(get);
        ASSERT_EQ(menuPath.type(), QDBusMessage::ReplyMessage) << menuPath.errorMessage().toStdString();
        const QString path = menuPath.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        ASSERT_FALSE(path.isEmpty() || path == QLatin1String("/")) << "the item exports no menu";

        QDBusMessage layoutCall = QDBusMessage::createMethodCall(item, path, QStringLiteral("com.canonical.dbusmenu"),
                                                                 QStringLiteral("GetLayout"));
        layoutCall.setArguments({0, -1, QStringList()});
        const QDBusMessage layout = callAndWait(layoutCall);
        ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
        const ExportedMenuEntry root = readMenuLayout(layout.arguments().value(1).value<QDBusArgument>());
        QStringList shown;
        QStringList greyedOut;
        std::optional<int> openId;
        for (const ExportedMenuEntry& entry : root.children) {
            if (!entry.properties.value(QStringLiteral("visible"), true).toBool() ||
                entry.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")) {
                continue;
            }
            const QString label = entry.properties.value(QStringLiteral("label")).toString();
            shown << label;
            if (!entry.properties.value(QStringLiteral("enabled"), true).toBool()) greyedOut << label;
            if (label == KavrelCopy::shared().text("mac.menubar_open")) openId = entry.id;
        }
        const auto text = [](const char* key) { return KavrelCopy::shared().text(key); };
        // Every row in its place; signed out there is no recording to start or pause, and no
        // settings the window could show: the host shows those rows greyed out.
        EXPECT_EQ(shown, (QStringList{text("mac.menubar_open"), text("dashboard.start_recording"),
                                      text("mac.menubar_pause"), text("mac.menubar_updates"),
                                      text("dashboard.menu_settings"), text("mac.menubar_quit")}));
        EXPECT_EQ(greyedOut, (QStringList{text("dashboard.start_recording"), text("mac.menubar_pause"),
                                          text("dashboard.menu_settings")}));

        // The host's click on an entry runs the app's action.
        ASSERT_TRUE(openId.has_value());
        QDBusMessage click = QDBusMessage::createMethodCall(item, path, QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("Event"));
        click.setArguments({*openId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
        callAndWait(click);
        EXPECT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 10000));
    }
}

// The indicator's breathing dot on a real X server: the server plays the loop by itself from
// frames it keeps, in the dot's square of the panel, with no repaint of the toolkit's; a pause
// drops the frames still on their way; once a dot that moved keeps still, the server plays them
// at its new place.
KAVREL_CHILD_TEST(X11PanelChild, TheBreathingDotIsPlayedByTheServerFromFramesItKeeps) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    KavrelReducedMotion::shared().setOverride(false);
    auto* content = new LiveIndicatorContent(nullptr, AmbientAnimation::TimeSource{});
    FloatingClickablePanel panel(content);
    panel.move(FloatingClickablePanel::topRightOrigin(FloatingClickablePanel::mainScreenVisibleFrame(), panel.size(), 16,
                                                      12));
    panel.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    test::settleUntilNothingPending();
    RecPilDot* dot = content->dot();
    ASSERT_TRUE(dot->isPulsing());
    // The loop goes to the server once the dot keeps its size and place after the first layout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dot->serverLoop() != nullptr; }, 10000));
    const double ratio = dot->devicePixelRatioF();

    const auto onScreen = [&] {
        const QRect square(dot->mapTo(&panel, QPoint(0, 0)) * ratio, dot->size() * ratio);
        return panel.screen()
            ->grabWindow(panel.winId(), square.x(), square.y(), square.width(), square.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // Which frame of the loop `image` is; -1 for none.
    const auto frameOf = [&](const QImage& image) {
        for (int index = 0; index < RecPilDot::framesPerLoop; ++index) {
            if (dot->frameImage(index).convertToFormat(QImage::Format_RGB32) == image) return index;
        }
        return -1;
    };
    // The screen shows one frame of the loop after another, and the toolkit paints none of them.
    const auto checkPlayedByTheServer = [&] {
        // What the pill had to paint anew (the dot's new look, its new place) is painted first.
        test::settleUntilNothingPending();
        ASSERT_NE(dot->serverLoop(), nullptr);
        std::set<int> seen;
        test::PaintLog log;
        const bool played = QTest::qWaitFor(
            [&] {
                const int shown = frameOf(onScreen());
                EXPECT_GE(shown, 0) << "the dot's square shows no frame of the loop";
                if (shown >= 0) seen.insert(shown);
                return seen.size() >= 5;
            },
            20000);
        EXPECT_TRUE(played) << seen.size() << " frames seen";
        EXPECT_EQ(log.paints(dot), 0);
    };
    checkPlayedByTheServer();

    // Paused: the grey dot, and no frame still on its way lands over it.
    content->setPaused(true);
    EXPECT_EQ(dot->serverLoop(), nullptr);
    EXPECT_FALSE(dot->isPulsing());
    test::settleUntilNothingPending();
    const QImage grey = dot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(QTest::qWaitFor([&] { return onScreen() == grey; }, 10000));
    for (int look = 0; look < 20; ++look) ASSERT_EQ(onScreen(), grey) << "look " << look;

    content->setPaused(false);
    checkPlayedByTheServer();

    // The time passes the hour: the pill grows and the dot moves within it.
    const QPoint before = dot->mapTo(&panel, QPoint(0, 0));
    const auto started = std::chrono::system_clock::now();
    content->setTimerAnchor(RecordingTimerAnchor{started - std::chrono::hours(3), started});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dot->mapTo(&panel, QPoint(0, 0)) != before; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dot->serverLoop() != nullptr; }, 10000));
    checkPlayedByTheServer();
    KavrelReducedMotion::shared().setOverride(true);
}

// The server plays a frame loop's frames in their order, round the loop again and again: two
// looks close together show the same frame or one a step or two further on, never one before it,
// and in time every frame is seen. (When the server shows each frame is its clock's business; a
// loaded machine may hold it up, so only the order is judged.)
KAVREL_CHILD_TEST(X11PanelChild, TheFrameLoopShowsEachFrameInTurn) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget window;
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    window.resize(64, 64);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::settleUntilNothingPending();

    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    std::vector<QImage> frames;
    for (const QColor& colour : colours) {
        QImage frame(16, 16, QImage::Format_RGB32);
        frame.fill(colour);
        frames.push_back(frame);
    }
    const int count = int(frames.size());
    constexpr int framesPerSecond = 4;
    constexpr long long periodNs = 1'000'000'000LL / framesPerSecond;
    const auto loop = X11FrameLoop::start(window.winId(), frames, framesPerSecond, QPoint(8, 8),
                                          X11FrameLoop::monotonicNs());
    ASSERT_NE(loop, nullptr);

    std::set<int> seen;
    int looks = 0, judged = 0, previous = -1;
    long long previousEnd = 0;
    const bool allSeen = QTest::qWaitFor(
        [&] {
            loop->refill();
            const long long before = X11FrameLoop::monotonicNs();
            const QImage shown = window.screen()->grabWindow(window.winId(), 12, 12, 8, 8).toImage();
            const long long after = X11FrameLoop::monotonicNs();
            int index = -1;
            for (int i = 0; i < count; ++i) {
                if (shown.pixelColor(4, 4) == colours[i]) index = i;
            }
            EXPECT_GE(index, 0) << "look " << looks << " shows no frame of the loop";
            // Within one period of each other, a loop played forward moves on by at most a step
            // (two, should the server catch up); one played backward steps back by one.
            if (previous >= 0 && index >= 0 && before - previousEnd < periodNs) {
                ++judged;
                const int step = (index - previous + count) % count;
                EXPECT_LE(step, 2) << "look " << looks << " went from frame " << previous << " to " << index;
            }
            ++looks;
            previous = index;
            previousEnd = after;
            if (index >= 0) seen.insert(index);
            return int(seen.size()) == count && judged >= count;
        },
        20000);
    EXPECT_TRUE(allSeen) << seen.size() << " frames seen and " << judged << " steps judged in " << looks << " looks";
}

TEST(X11PanelTest, UnderARealWindowManagerThePanelFloatsWithoutTakingTheFocus) {
    KAVREL_TEST_NEEDS(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
                          !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty() &&
                          !QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty(),
                      "needs Xvfb, openbox and xprop (scripts/setup.sh installs them)");
    test::VirtualDisplay display;
    ASSERT_TRUE(display.start()) << display.failure();
    test::WindowManager windowManager(display.name());
    ASSERT_TRUE(windowManager.start()) << windowManager.failure();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    QProcess child;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Every panel check of this display, in one child under the window manager.
    const std::string childTest = "X11PanelChild.*";
    environment.insert(QString::fromLatin1(test::childTestVariable), QString::fromStdString(childTest));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString(test::childTestFilter(childTest))});
    const bool finished = child.waitForFinished(hangGuardMs);
    const QString output = QString::fromUtf8(child.readAll());
    if (!finished) {
        stopProcess(child);
    }
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 5 tests"))) << output.toStdString();
}

}  // namespace

#include "X11PanelTests.moc"
