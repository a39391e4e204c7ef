// The kind of desktop session, read from the environment: which Qt platform the app starts on,
// whether the floating panels float there, and whether the X11 window list can tell what is in
// front (checked against a real X server).

#include "Kavrel/Native/DesktopSession.hpp"
#include "Kavrel/Native/DesktopSurfaces.hpp"
#include "Kavrel/Native/X11WindowSource.hpp"
#include "tests/support/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace kavrel;

namespace {

// Checks how a desktop session is judged from its environment variables and what follows from
// that: the Qt platform to ask for, where panels float, what the launch note says and whether the
// X11 window list is read. A map stands in for the process's environment, so a case describes a
// session whatever machine runs the tests. A name not in the map reads as nullopt and one set to
// nothing as an empty string, which lets the cases tell unset from empty. The last two tests start
// an X server of their own.
DesktopSession sessionOf(const std::map<std::string, std::string>& variables) {
    return DesktopSession::read([&](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    });
}

TEST(DesktopSessionTest, TheAppStartsOnXWaylandOnAWaylandSessionUnlessTheUserChoseAPlatform) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        // With nullopt nothing is asked for, and Qt's own choice of platform stands.
        std::optional<std::string> platform;
        // True only with a DISPLAY that is not empty and no sign of Wayland, neither the session
        // type nor the socket.
        bool listsEveryWindow;
    };
    // A platform is asked for only when the session is Wayland, DISPLAY names an X server and the
    // user chose nothing. The value is a list Qt tries in order: xcb first, wayland as the
    // fallback when X cannot be reached. Either sign of Wayland is enough, but the type "Wayland"
    // with a capital and no socket is none, so that case reads as X11.
    const std::vector<Case> cases{
        {"X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, {}, std::nullopt, true},
        {"X server without a session type", {{"DISPLAY", ":0"}}, {}, std::nullopt, true},
        {"Wayland session with XWayland",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, {}, "xcb;wayland", false},
        {"Wayland named by its socket alone", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}}, {}, "xcb;wayland", false},
        {"Wayland named by the session type alone", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, {}, "xcb;wayland",
         false},
        {"Wayland without an X server", {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {},
         std::nullopt, false},
        {"an empty DISPLAY is none", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, {}, std::nullopt, false},
        {"the user's platform wins",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
         {}, std::nullopt, false},
        {"an empty QT_QPA_PLATFORM chooses nothing",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", ""}}, {}, "xcb;wayland", false},
        {"a platform on the command line wins", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         {"kavrey", "-platform", "wayland"}, std::nullopt, false},
        {"also written with two dashes", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         {"kavrey", "--platform", "offscreen"}, std::nullopt, false},
        {"other arguments change nothing", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         {"kavrey", "kavrey://auth/callback?code=1"}, "xcb;wayland", false},
        {"the session type is compared exactly", {{"XDG_SESSION_TYPE", "Wayland"}, {"DISPLAY", ":0"}}, {}, std::nullopt,
         true},
        {"no graphical session", {}, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopSession session = sessionOf(c.environment);
        EXPECT_EQ(session.platformToRequest(c.arguments), c.platform);
        EXPECT_EQ(session.x11ListsEveryWindow(), c.listsEveryWindow);
    }
}

TEST(DesktopSessionTest, PanelsFloatEverywhereButOnNativeWaylandAndTheLogSaysWhy) {
    // wayland-egl is tried beside wayland, so comparing with the exact name wayland would not be
    // enough: both are native Wayland.
    for (const auto& [platform, floats] : std::vector<std::pair<std::string, bool>>{
             {"xcb", true}, {"offscreen", true}, {"wayland", false}, {"wayland-egl", false}}) {
        SCOPED_TRACE(platform);
        EXPECT_EQ(DesktopSession::panelsFloatOn(platform), floats);
    }

    // On XWayland beside Wayland the compositor's window manager would centre them: they bypass it.
    const auto xwayland = sessionOf({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}});
    const auto x11 = sessionOf({{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}});
    // Two things must meet before panels bypass the window manager: a Wayland session and the xcb
    // platform. Dropping either one gives false, as the next three lines show; in a plain X11
    // session the window manager stays in charge.
    EXPECT_TRUE(xwayland.panelsBypassWindowManagerOn("xcb"));
    EXPECT_FALSE(xwayland.panelsBypassWindowManagerOn("wayland"));
    EXPECT_FALSE(x11.panelsBypassWindowManagerOn("xcb"));
    EXPECT_FALSE(x11.panelsBypassWindowManagerOn("offscreen"));

    ASSERT_TRUE(xwayland.launchNote("xcb").has_value());
    EXPECT_NE(xwayland.launchNote("xcb")->find("XWayland"), std::string::npos);
    EXPECT_EQ(sessionOf({{"DISPLAY", ":0"}}).launchNote("xcb"), std::nullopt);
    EXPECT_EQ(sessionOf({}).launchNote("offscreen"), std::nullopt);

    // On native Wayland the note says how the surfaces are served, and why Qt runs there: what
    // the user chose is never told as a failure to reach XWayland.
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        const char* why;
    };
    // The reason comes from three inputs together: arguments, environment and the platform Qt
    // ended on. With DISPLAY set and nothing chosen, xcb would have been asked for first, so
    // ending on wayland means XWayland did not answer; with no DISPLAY it was never asked for.
    const std::vector<Case> cases{
        {"chosen on the command line", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         {"kavrey", "-platform", "wayland"}, "the command line chose it"},
        {"chosen with two dashes", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         {"kavrey", "--platform", "wayland"}, "the command line chose it"},
        {"chosen in the environment",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, {"kavrey"},
         "QT_QPA_PLATFORM chose it"},
        {"XWayland there but out of reach", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, {"kavrey"},
         "XWayland could not be reached"},
        {"no X server at all", {{"WAYLAND_DISPLAY", "wayland-0"}}, {"kavrey"}, "there is no X server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = sessionOf(c.environment).launchNote("wayland", c.arguments);
        ASSERT_TRUE(note.has_value());
        EXPECT_NE(note->find(c.why), std::string::npos) << *note;
        // Exactly one of these reasons may appear in a note. The two command line cases share
        // theirs, so cases are told apart by the text and not by their place in the list; the
        // string_view makes != compare characters, where two plain pointers would compare
        // addresses.
        for (const Case& other : cases) {
            if (std::string_view(other.why) != c.why) {
                EXPECT_EQ(note->find(other.why), std::string::npos) << *note;
            }
        }
        for (const char* said : {"desktop notice", "tray's menu", "inside the main window", "tray icon"}) {
            EXPECT_NE(note->find(said), std::string::npos) << said;
        }
        // Without a tray (weston) the line promises no click on an icon that is not there.
        const auto trayless = sessionOf(c.environment).launchNote("wayland", c.arguments, false);
        ASSERT_TRUE(trayless.has_value());
        EXPECT_NE(trayless->find(c.why), std::string::npos) << *trayless;
        for (const char* said : {"desktop notice", "inside the main window", "no tray"}) {
            EXPECT_NE(trayless->find(said), std::string::npos) << said;
        }
        // These two are barred as whole phrases, because the word tray itself has to appear in "no
        // tray".
        for (const char* unsaid : {"tray icon", "tray's menu"}) {
            EXPECT_EQ(trayless->find(unsaid), std::string::npos) << unsaid;
        }
    }
}

TEST(DesktopSurfacesTest, EachSurfaceIsServedAsThePlatformAllows) {
    using Prompt = MeetingPromptPanelController::Surface;
    using SignIn = AuthOverlayPanelController::Surface;
    using Click = DesktopSurfaces::TrayClick;
    // The two sets of surfaces a platform can get here. They differ in all four fields, so a
    // platform that mixed one with the other fails the comparison.
    const DesktopSurfaces floating{Prompt::floatingPanel, true, Click::popover, SignIn::floatingPanel};
    const DesktopSurfaces wayland{Prompt::desktopNotice, false, Click::mainWindow, SignIn::inMainWindow};
    for (const auto& [platform, expected] : std::vector<std::pair<std::string, DesktopSurfaces>>{
             {"xcb", floating}, {"offscreen", floating}, {"wayland", wayland}, {"wayland-egl", wayland}}) {
        SCOPED_TRACE(platform);
        EXPECT_EQ(DesktopSurfaces::on(platform), expected);
    }
    EXPECT_EQ(DesktopSurfaces::ofThisProcess(), floating) << "the tests run offscreen";
    // The sign-in's waiting panel takes the platform's surface when none is named.
    EXPECT_EQ(AuthOverlayPanelController().surface(), SignIn::floatingPanel);
}

TEST(DesktopSessionTest, TheWindowListIsReadOnlyWhereItShowsEveryWindow) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.start()) << display.failure();
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool available;
    };
    // The same live server stands behind all three cases, so a false here comes from the session
    // alone and not from a failed connection.
    const std::vector<Case> cases{
        {"X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", display.name()}}, true},
        {"XWayland beside a Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", display.name()}}, false},
        {"XWayland on a Wayland session type",
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", display.name()}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        X11WindowSource windows(display.name().c_str(), sessionOf(c.environment));
        EXPECT_EQ(windows.isAvailable(), c.available);
        // A source that is not available still has to answer: no front application and an empty
        // list, never the XWayland windows alone, which would pass for the whole desktop.
        if (!c.available) {
            EXPECT_EQ(windows.frontApplication(), std::nullopt);
            EXPECT_TRUE(windows.windows().empty());
        }
    }
    // Without an X server there is nothing to connect to.
    X11WindowSource none(nullptr, sessionOf({{"WAYLAND_DISPLAY", "wayland-0"}}));
    EXPECT_FALSE(none.isAvailable());
}

// Made, it has not connected yet: the start opens it after the window's first frame, or the first
// question does.
TEST(DesktopSessionTest, TheWindowListConnectsWhenOpenedOrFirstAsked) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.start()) << display.failure();
    const auto session = sessionOf({{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", display.name()}});
    X11WindowSource opened(display.name().c_str(), session);
    EXPECT_FALSE(opened.isOpen());
    opened.open();
    // Checked before isAvailable, because that is a question and could connect by itself, which
    // would hide whether open did the work.
    EXPECT_TRUE(opened.isOpen());
    EXPECT_TRUE(opened.isAvailable());

    X11WindowSource asked(display.name().c_str(), session);
    EXPECT_FALSE(asked.isOpen());
    EXPECT_TRUE(asked.windows().empty()) << "a bare server shows no window";
    // An empty list is also what a source without a connection gives, so these two lines prove
    // that windows really connected.
    EXPECT_TRUE(asked.isOpen());
    EXPECT_TRUE(asked.isAvailable());
}

}  // namespace
