// The usable area of a screen where the window manager publishes no X11 work area (sway, also to
// its XWayland programs, and i3): read from its IPC socket, here a local server that speaks that
// socket's protocol, and the panels placed below its bar.

#include "Kavrel/Native/AuthOverlayPanelController.hpp"
#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Kavrel/Native/ScreenWorkArea.hpp"
#include "Kavrel/Native/ScreenWorkAreaCache.hpp"
#include "Kavrel/Native/WindowManagerIpc.hpp"
#include "tests/appsupport/FakeWindowManager.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace kavrel;
using namespace kavrel::test;

namespace {

// The returned lookup holds its own copy of the map, so it stays valid after the caller's
// temporary map is gone. A name that is not in the map gives nullopt, as an unset variable would.
DesktopSession::Lookup environmentWith(std::map<std::string, std::string> variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

/// Names the fake window manager's socket as sway does, for the panels that read the process
/// environment, and takes the name away again.
class SwaySocketVariable {
public:
    // The variable belongs to the whole process, so the object must live as long as anything that
    // looks the socket up there. The destructor unsets the name; it does not put back an earlier
    // value.
    explicit SwaySocketVariable(const QString& path) { qputenv("SWAYSOCK", path.toUtf8()); }
    ~SwaySocketVariable() { qunsetenv("SWAYSOCK"); }
};

// Checks the calculation alone: each row hands over the two JSON answers as text, with no socket,
// screen or cache involved.
TEST(ScreenWorkAreaTest, TheWorkspaceShownOnTheScreensOutputLeavesTheBarsOut) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect geometry;
        // Pixels per point: the outputs and workspaces come in pixels, the screen's geometry and
        // the expected area in points.
        double pixelRatio;
        QString screenName;
        QByteArray outputs;
        QByteArray workspaces;
        // In the screen's own coordinates; nullopt where the answers give no usable area, which is
        // not the same as an area equal to the whole screen.
        std::optional<QRect> expected;
    };
    // The area is the workspace's offset within its output, divided by the pixel ratio, laid on
    // the screen's origin and cut to the screen. With two pixels a point, a workspace at y 60 and
    // 1740 high becomes y 30 and 870 high. For the output at (5, 5), a workspace at (5, 35) gives
    // (0, 30). On the 3840x2160 output an offset of 30 leaves 720 - 30 = 690 rows of the 720-row
    // screen, while an offset of 1000 starts below it and leaves none.
    const std::vector<Case> cases{
        {"a bar at the top", screen, 1, {}, swayList({swayOutput("eDP-1", screen)}),
         swayList({swayWorkspace("eDP-1", QRect(0, 30, 1920, 1050))}), QRect(0, 30, 1920, 1050)},
        {"a bar at the bottom and gaps", screen, 1, {}, swayList({swayOutput("eDP-1", screen)}),
         swayList({swayWorkspace("eDP-1", QRect(10, 10, 1900, 1034))}), QRect(10, 10, 1900, 1034)},
        {"no bar", screen, 1, {}, swayList({swayOutput("eDP-1", screen)}), swayList({swayWorkspace("eDP-1", screen)}), screen},
        {"the second of two outputs, found by its place", QRect(1920, 0, 2560, 1440), 1, {},
         swayList({swayOutput("eDP-1", screen), swayOutput("DP-2", QRect(1920, 0, 2560, 1440))}),
         swayList({swayWorkspace("eDP-1", QRect(0, 30, 1920, 1050)), swayWorkspace("DP-2", QRect(1920, 0, 2560, 1410))}),
         QRect(1920, 0, 2560, 1410)},
        {"found by its name where the places differ", QRect(0, 0, 1280, 720), 1, QStringLiteral("DP-2"),
         swayList({swayOutput("eDP-1", screen), swayOutput("DP-2", QRect(1920, 0, 1280, 720))}),
         swayList({swayWorkspace("DP-2", QRect(1920, 26, 1280, 694)), swayWorkspace("eDP-1", QRect(0, 30, 1920, 1050))}),
         QRect(0, 26, 1280, 694)},
        {"the only output, whatever its place", QRect(0, 0, 1280, 720), 1, {},
         swayList({swayOutput("HEADLESS-1", QRect(5, 5, 1280, 720))}),
         swayList({swayWorkspace("HEADLESS-1", QRect(5, 35, 1280, 690))}), QRect(0, 30, 1280, 690)},
        {"a screen of two pixels a point", QRect(0, 0, 1440, 900), 2, {}, swayList({swayOutput("eDP-1", QRect(0, 0, 2880, 1800))}),
         swayList({swayWorkspace("eDP-1", QRect(0, 60, 2880, 1740))}), QRect(0, 30, 1440, 870)},
        {"the workspaces not shown are left alone", screen, 1, {}, swayList({swayOutput("eDP-1", screen)}),
         swayList({swayWorkspace("eDP-1", QRect(0, 300, 1920, 780), false), swayWorkspace("eDP-1", QRect(0, 30, 1920, 1050))}),
         QRect(0, 30, 1920, 1050)},
        {"an inactive output is none", screen, 1, {}, swayList({swayOutput("eDP-1", screen, false)}),
         swayList({swayWorkspace("eDP-1", QRect(0, 30, 1920, 1050))}), std::nullopt},
        {"two outputs elsewhere, neither named", QRect(0, 0, 800, 600), 1, {},
         swayList({swayOutput("A", screen), swayOutput("B", QRect(1920, 0, 1920, 1080))}),
         swayList({swayWorkspace("A", QRect(0, 30, 1920, 1050))}), std::nullopt},
        {"a workspace larger than its output", screen, 1, {}, swayList({swayOutput("eDP-1", screen)}),
         swayList({swayWorkspace("eDP-1", QRect(0, -30, 1920, 1110))}), std::nullopt},
        // Rectangles whose far edges lie beyond int: written out, as QRect cannot hold them.
        {"an output at the far end of int", screen, 1, {},
         R"([{"name":"HEADLESS-1","active":true,"rect":{"x":2147483000,"y":0,"width":1920,"height":1080}}])",
         R"([{"output":"HEADLESS-1","visible":true,"rect":{"x":2147483000,"y":30,"width":1920,"height":1050}}])",
         QRect(0, 30, 1920, 1050)},
        {"an output as wide as int goes", QRect(-2147483647, 0, 1920, 1080), 1, {},
         R"([{"name":"HEADLESS-1","active":true,"rect":{"x":-2147483647,"y":0,"width":2147483647,"height":2147483647}}])",
         R"([{"output":"HEADLESS-1","visible":true,"rect":{"x":-2147483647,"y":30,"width":2147483647,"height":2147483617}}])",
         QRect(-2147483647, 30, 1920, 1050)},
        {"an output larger than the screen leaves nothing of it", QRect(0, 0, 1280, 720), 1, QStringLiteral("DP-2"),
         swayList({swayOutput("eDP-1", screen), swayOutput("DP-2", QRect(1920, 0, 3840, 2160))}),
         swayList({swayWorkspace("DP-2", QRect(1920, 1000, 3840, 1160))}), std::nullopt},
        {"an output larger than the screen that leaves part of it", QRect(0, 0, 1280, 720), 1, QStringLiteral("DP-2"),
         swayList({swayOutput("eDP-1", screen), swayOutput("DP-2", QRect(1920, 0, 3840, 2160))}),
         swayList({swayWorkspace("DP-2", QRect(1920, 30, 3840, 2130))}), QRect(0, 30, 1280, 690)},
        {"numbers beyond any screen", screen, 1, {}, swayList({swayOutput("eDP-1", screen)}),
         R"([{"output":"eDP-1","visible":true,"rect":{"x":0,"y":1e300,"width":1920,"height":1050}}])", std::nullopt},
        {"no workspace on the output", screen, 1, {}, swayList({swayOutput("eDP-1", screen)}), swayList({}), std::nullopt},
        {"an answer that is no list", screen, 1, {}, R"({"name":"eDP-1"})", swayList({}), std::nullopt},
        {"an answer that is no JSON", screen, 1, {}, "i3", "[", std::nullopt},
        {"a rectangle without its numbers", screen, 1, {}, swayList({swayOutput("eDP-1", screen)}),
         R"([{"output":"eDP-1","visible":true,"rect":{"x":0,"y":"30"}}])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenWorkArea::fromWorkspaces(c.geometry, c.pixelRatio, c.screenName, c.outputs, c.workspaces),
                  c.expected);
    }
}

// The outputs and workspaces get different bodies, so an answer handed to the wrong request would
// show. Each way of failing must end in nullopt, not in a partial or foreign body.
TEST(WindowManagerIpcTest, OneRequestOneAnswerAndNothingForAnAnswerOfAnotherKind) {
    FakeWindowManager manager;
    manager.answer(WindowManagerIpc::Request::outputs, "[1]");
    manager.answer(WindowManagerIpc::Request::workspaces, "[2]");
    WindowManagerIpc ipc(manager.path());
    EXPECT_EQ(ipc.ask(WindowManagerIpc::Request::outputs), QByteArray("[1]"));
    EXPECT_EQ(ipc.ask(WindowManagerIpc::Request::workspaces), QByteArray("[2]"));
    // One request per ask: the client neither repeats a question nor sends another along with it.
    EXPECT_EQ(manager.requests, 2);

    using B = FakeWindowManager::Behaviour;
    // A window manager that stalls is given up on at the call's deadline.
    for (const B behaviour : {B::closeAtOnce, B::otherMagic, B::otherType, B::hugeLength, B::cutShort, B::stall}) {
        SCOPED_TRACE(int(behaviour));
        manager.setBehaviour(behaviour);
        // The same client object goes through the whole list, so a broken exchange may not stop
        // the next ask from running. The stalled case returns only because the call has a deadline
        // of its own.
        EXPECT_EQ(ipc.ask(WindowManagerIpc::Request::outputs), std::nullopt);
    }
    // The fake manager listens at its own path only, so here the connection itself fails; that too
    // is nullopt.
    EXPECT_EQ(WindowManagerIpc(manager.path() + QStringLiteral(".gone")).ask(WindowManagerIpc::Request::outputs),
              std::nullopt);

    // sway names its socket to every program it starts, XWayland ones too; i3 names its own.
    EXPECT_EQ(WindowManagerIpc::ofSession(environmentWith({{"SWAYSOCK", "/run/sway"}, {"I3SOCK", "/run/i3"}}))->socketPath(),
              QStringLiteral("/run/sway"));
    // Without sway's variable the lookup falls back to i3's; in the check above both are set and
    // sway's wins.
    EXPECT_EQ(WindowManagerIpc::ofSession(environmentWith({{"I3SOCK", "/run/i3"}}))->socketPath(), QStringLiteral("/run/i3"));
    EXPECT_FALSE(WindowManagerIpc::ofSession(environmentWith({{"SWAYSOCK", ""}})).has_value());
    // With neither variable set there is no client at all, so a caller has to test the optional
    // before using it.
    EXPECT_FALSE(WindowManagerIpc::ofSession(environmentWith({})).has_value());
}

// Qt's screen reports no work area here (the offscreen screen's usable area is all of it), as
// under sway's XWayland: the panels take the area from the window manager's socket and stay
// below its bar.
TEST(ScreenWorkAreaTest, WithoutAnX11WorkAreaThePanelsStayBelowTheWindowManagersBar) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect geometry = screen->geometry();
    // The rest of the test reads "the whole screen" as "nothing learned from the window manager".
    // Were Qt to report a smaller area by itself, the two could not be told apart, so the test
    // stops here.
    ASSERT_EQ(screen->availableGeometry(), geometry) << "the offscreen screen has no work area of its own";
    // Moves the top edge only: a 1920x1080 screen at the origin gives y 27 and height 1053, with
    // the bottom edge where it was.
    const QRect barLeftOut = geometry.adjusted(0, 27, 0, 0);

    FakeWindowManager manager;
    // The output has the screen's exact place and size, so the workspace's rectangle should come
    // back unchanged.
    manager.answer(WindowManagerIpc::Request::outputs, swayList({swayOutput("HEADLESS-1", geometry)}));
    manager.answer(WindowManagerIpc::Request::workspaces, swayList({swayWorkspace("HEADLESS-1", barLeftOut)}));
    const auto sway = environmentWith({{"SWAYSOCK", manager.path().toStdString()}});
    // Sends the signal with the geometry the screen already has: nothing about the screen changes,
    // and the signal alone must make the kept area be dropped.
    const auto screensChanged = [screen] { emit screen->geometryChanged(screen->geometry()); };
    screensChanged();  // what an earlier test kept
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), barLeftOut);
    // One request for the outputs and one for the workspaces; every fresh reading below is counted
    // as these two.
    EXPECT_EQ(manager.requests, 2);
    EXPECT_EQ(manager.connections, 1) << "both requests on one connection, within one deadline";
    // A session without a socket gets the whole screen, not the area just kept for sway. The
    // checks that follow show that this call leaves the kept area in place.
    EXPECT_EQ(ScreenWorkArea::of(*screen, environmentWith({})), geometry);

    // Asked once per change of the screens, not once per panel shown.
    manager.answer(WindowManagerIpc::Request::workspaces, swayList({swayWorkspace("HEADLESS-1", geometry.adjusted(0, 0, 0, -40))}));
    // The manager would now answer with 40 rows off the bottom; getting the old area back shows
    // that the kept one was used.
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), barLeftOut);
    EXPECT_EQ(manager.requests, 2);
    struct Change {
        const char* name;
        std::function<void()> happen;
    };
    // All four are signals sent by hand about the one existing screen; no screen is really added,
    // removed or resized.
    const Change changes[] = {
        {"the screen's geometry", screensChanged},
        {"its usable area", [screen] { emit screen->availableGeometryChanged(screen->availableGeometry()); }},
        {"a screen added", [screen] { emit qApp->screenAdded(screen); }},
        {"a screen removed", [screen] { emit qApp->screenRemoved(screen); }},
    };
    int asked = manager.requests;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.happen();
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway), geometry.adjusted(0, 0, 0, -40));
        // From the second change on, the area is the same before and after, so only the count
        // proves that the signal led to a new reading.
        EXPECT_EQ(manager.requests, asked + 2);
        asked = manager.requests;
    }

    // An answer that leaves nothing of the screen (its output is larger), or none at all, leaves
    // the whole screen, and is not asked for again until the screens change.
    manager.answer(WindowManagerIpc::Request::outputs,
                   swayList({swayOutput("HEADLESS-1", QRect(geometry.topLeft(), geometry.size() * 3))}));
    // The workspace starts two screen heights down an output three times the screen's size. With a
    // height of 1080 it covers rows 2160 to 3239, while the screen ends at row 1079, so they share
    // nothing.
    manager.answer(WindowManagerIpc::Request::workspaces,
                   swayList({swayWorkspace("HEADLESS-1", QRect(geometry.x(), geometry.y() + geometry.height() * 2,
                                                         geometry.width() * 3, geometry.height()))}));
    screensChanged();
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), geometry);
    manager.setBehaviour(FakeWindowManager::Behaviour::closeAtOnce);
    screensChanged();
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), geometry);
    // Counted after the failed attempt, so the check does not depend on whether a connection
    // closed at once counts as a request.
    asked = manager.requests;
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), geometry);
    EXPECT_EQ(manager.requests, asked);
    manager.setBehaviour(FakeWindowManager::Behaviour::answer);
    manager.answer(WindowManagerIpc::Request::outputs, swayList({swayOutput("HEADLESS-1", geometry)}));
    manager.answer(WindowManagerIpc::Request::workspaces, swayList({swayWorkspace("HEADLESS-1", barLeftOut)}));
    // Drops the failure kept above; without it the panels below would be given the whole screen.
    screensChanged();

    // Set before the first panel call, since the calls below take no lookup and read the process
    // environment. It is declared before the overlay and so is destroyed after it.
    SwaySocketVariable variable(manager.path());
    EXPECT_EQ(FloatingClickablePanel::mainScreenVisibleFrame(), barLeftOut);
    AuthOverlayPanelController overlay(AuthOverlayPanelController::Surface::floatingPanel);
    overlay.show(QStringLiteral("Inloggen met Google…"), QStringLiteral("Rond het inloggen af."), {});
    ASSERT_NE(overlay.panel(), nullptr);
    // The bar's 27 rows plus a margin of 12: y 39 on a screen at the origin.
    EXPECT_EQ(overlay.panel()->y(), geometry.y() + 27 + 12);
    // QRect's right() is the last column inside, on both sides of the comparison, so the margin is
    // exactly 16: a screen ending at column 1919 puts the panel's last column at 1903.
    EXPECT_EQ(overlay.panel()->geometry().right(), geometry.right() - 16);
    overlay.hide();
}

// One slow or failed answer does not cost the bar for the rest of the session: it is kept for a
// short while only, then the window manager is asked again; a good answer stays until the
// screens change.
TEST(ScreenWorkAreaTest, AFailedOrLateAnswerIsAskedAgainAfterAShortWhile) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect geometry = screen->geometry();
    const QRect barLeftOut = geometry.adjusted(0, 27, 0, 0);
    FakeWindowManager manager;
    manager.answer(WindowManagerIpc::Request::outputs, swayList({swayOutput("HEADLESS-1", geometry)}));
    manager.answer(WindowManagerIpc::Request::workspaces, swayList({swayWorkspace("HEADLESS-1", barLeftOut)}));
    const auto sway = environmentWith({{"SWAYSOCK", manager.path().toStdString()}});
    // Starts 438,000 hours after Date's zero, so setting it back an hour at the end still leaves a
    // time well past zero.
    ManualClock clock(Date{} + std::chrono::hours(24 * 365 * 50));
    // Handed to advance() as a bare number, so failureKeptFor must count in the unit advance()
    // takes.
    const double keptFor = double(ScreenWorkAreaCache::failureKeptFor.count());

    for (const auto failure : {FakeWindowManager::Behaviour::closeAtOnce, FakeWindowManager::Behaviour::stall}) {
        SCOPED_TRACE(failure == FakeWindowManager::Behaviour::stall ? "a late answer" : "a failed answer");
        manager.setBehaviour(failure);
        // Needed in the second round above all: the first ends with a good answer kept, and
        // without this signal the stalling manager would not be asked.
        emit screen->geometryChanged(screen->geometry());
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), geometry);
        const int asked = manager.requests;
        // The manager is well again before any time passes, so the whole screen returned next
        // comes from the kept failure and not from a new one.
        manager.setBehaviour(FakeWindowManager::Behaviour::answer);
        clock.advance(keptFor - 1);
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), geometry);
        EXPECT_EQ(manager.requests, asked);
        // Brings the failure's age to exactly keptFor, which already counts as over: one less
        // still kept it.
        clock.advance(1);
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), barLeftOut);
        EXPECT_EQ(manager.requests, asked + 2);
        // A day is far beyond keptFor, yet the count stays: age ends a failure, not a good answer.
        clock.advance(24 * 3600);
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), barLeftOut);
        EXPECT_EQ(manager.requests, asked + 2);
    }

    // A clock set back does not keep a failure longer.
    manager.setBehaviour(FakeWindowManager::Behaviour::closeAtOnce);
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), geometry);
    manager.setBehaviour(FakeWindowManager::Behaviour::answer);
    // The failure now lies an hour in the future, at an age of -3600. A plain test for "younger
    // than keptFor" would hold on to it for that hour and keptFor on top; a negative age has to
    // count as expired.
    clock.advance(-3600);
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), barLeftOut);
    emit screen->geometryChanged(screen->geometry());  // nothing kept for the next test
}

}  // namespace
