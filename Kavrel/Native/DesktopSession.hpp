#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The kind of graphical session the process runs in, as its environment tells, and what follows
/// from it for the floating panels and the window list.
///
/// On a Wayland session the compositor places every window of a native Wayland client itself:
/// stays-on-top, tool windows and moving a window do nothing there. Through XWayland (an X server
/// the compositor runs beside it) the panels behave as on X11, but the X11 window list then shows
/// only the other X11 clients, never the native Wayland windows in front.
struct DesktopSession {
    /// Reads a process-environment variable; nothing when it is not set.
    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

    /// `XDG_SESSION_TYPE` is "wayland" or `WAYLAND_DISPLAY` is set.
    bool wayland = false;
    /// `DISPLAY` is set: an X server, on a Wayland session the compositor's XWayland.
    bool xServer = false;
    /// `QT_QPA_PLATFORM` as the user set it.
    std::optional<std::string> userPlatform;

    /// An empty variable counts as not set.
    static DesktopSession read(const Lookup& environment);
    /// The process environment.
    static DesktopSession ofProcess();
    /// Reads the process environment.
    static Lookup processEnvironment();

    /// The Qt platform to start on, given the command line: on a Wayland session with an X server,
    /// "xcb" first (native Wayland when XWayland cannot be reached), so the floating panels stay
    /// on top and where they are put. Nothing when the user chose a platform (`QT_QPA_PLATFORM` or
    /// `-platform`) or the session is no Wayland one: Qt then decides as always.
    std::optional<std::string> platformToRequest(const std::vector<std::string>& arguments) const;

    /// True when an X11 window list shows every window of the session: an X server that is not
    /// a Wayland session's XWayland.
    bool x11ListsEveryWindow() const { return xServer && !wayland; }

    /// True when a frameless tool window can float above the others on the Qt platform of that
    /// name: everywhere but on native Wayland.
    static bool panelsFloatOn(std::string_view platformName);

    /// True when the panels should bypass the window manager on the Qt platform of that name: on
    /// XWayland beside a Wayland session, whose window manager is the compositor's and places X11
    /// windows its own way (centred, or where it likes). Unmanaged, a panel stands exactly where it
    /// is put, above the other windows, and never takes the focus.
    bool panelsBypassWindowManagerOn(std::string_view platformName) const { return wayland && platformName == "xcb"; }

    /// The log line that says how the session shapes the panels once Qt runs on `platformName`,
    /// and on native Wayland why Qt runs there (`arguments`: the command line as the user gave
    /// it) and what the tray stands in for, when there is one (`trayAvailable`); nothing on a
    /// plain X11 session.
    std::optional<std::string> launchNote(std::string_view platformName, const std::vector<std::string>& arguments = {},
                                          bool trayAvailable = true) const;
};

}  // namespace kavrel
