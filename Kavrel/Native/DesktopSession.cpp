/*
 * Works out from environment variables what kind of graphical session this is, and from that which
 * Qt platform to ask for and what to log. `read` fills the fields once; the later decisions use
 * those fields, the command line and the platform name without going back to the environment. The
 * environment comes in as a function, so another source can stand in for the process's own. The
 * platform request is of use only before the Qt application object is created, the note once Qt
 * runs on a platform.
 */
#include "Kavrel/Native/DesktopSession.hpp"

#include <algorithm>
#include <cstdlib>

namespace kavrel {

namespace {

std::optional<std::string> nonEmpty(const DesktopSession::Lookup& environment, const std::string& name) {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

/// Qt reads "-platform" and "--platform" followed by the name.
bool platformOnCommandLine(const std::vector<std::string>& arguments) {
    // Only the flag itself is looked for; the name after it is not read.
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& argument) { return argument == "-platform" || argument == "--platform"; });
}

}  // namespace

DesktopSession DesktopSession::read(const Lookup& environment) {
    DesktopSession session;
    // Either sign is enough: with `WAYLAND_DISPLAY` set the session counts as Wayland even if its
    // type says something else. An unset type compares unequal.
    session.wayland = nonEmpty(environment, "XDG_SESSION_TYPE") == std::optional<std::string>("wayland") ||
                      nonEmpty(environment, "WAYLAND_DISPLAY").has_value();
    session.xServer = nonEmpty(environment, "DISPLAY").has_value();
    session.userPlatform = nonEmpty(environment, "QT_QPA_PLATFORM");
    return session;
}

DesktopSession::Lookup DesktopSession::processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        // Has to be checked before the string is built, since a null pointer cannot become one.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

DesktopSession DesktopSession::ofProcess() { return read(processEnvironment()); }

std::optional<std::string> DesktopSession::platformToRequest(const std::vector<std::string>& arguments) const {
    // Without an X server, xcb would have nothing to connect to, so a Wayland-only session is left
    // to Qt as well.
    if (userPlatform || platformOnCommandLine(arguments) || !wayland || !xServer) return std::nullopt;
    return "xcb;wayland";
}

// The prefix also covers names such as wayland-egl; every other name counts as floating, known or
// not.
bool DesktopSession::panelsFloatOn(std::string_view platformName) { return !platformName.starts_with("wayland"); }

std::optional<std::string> DesktopSession::launchNote(std::string_view platformName,
                                                      const std::vector<std::string>& arguments,
                                                      bool trayAvailable) const {
    if (!panelsFloatOn(platformName)) {
        // The order matters: Qt lets the command line override the variable, so with both given
        // the command line is named. In the last two cases the user chose nothing, and the X
        // server's presence tells a failed XWayland from a missing one.
        const std::string why = platformOnCommandLine(arguments) ? "the command line chose it with -platform"
                                : userPlatform                   ? "QT_QPA_PLATFORM chose it"
                                : xServer                        ? "XWayland could not be reached"
                                                                 : "there is no X server (XWayland) on this session";
        // Without a tray (weston) there is no icon to click: the main window is the way in.
        return "native Wayland (" + why + "): the compositor places every window itself, so a detected meeting is "
               "offered as a desktop notice, " +
               (trayAvailable ? std::string("a click on the tray icon opens the main window and the tray's menu "
                                            "stands in for its popover, ")
                              : std::string()) +
               "a browser sign-in waits inside the main window, and no live indicator floats; " +
               (trayAvailable ? "the tray icon and the main window show the recording"
                              : "there is no tray here, so the main window shows the recording");
    }
    // The platform name alone is not enough, as xcb is also what a plain X11 session runs on, and
    // that gets no note.
    if (wayland && platformName == "xcb") {
        return "Wayland session: running on XWayland so the floating panels stay above other windows; the X11 "
               "window list shows only X11 programs, so meeting detection goes by the program that opens the "
               "microphone";
    }
    return std::nullopt;
}

}  // namespace kavrel
