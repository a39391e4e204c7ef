#pragma once

#include "Kavrel/Native/AuthOverlayPanelController.hpp"
#include "Kavrel/Native/MeetingPromptPanelController.hpp"

#include <string_view>

namespace kavrel {

/// What each of the app's surfaces outside its main window becomes on a Qt platform.
///
/// Where windows float (X11, and XWayland on a Wayland session) they are floating panels the
/// app places itself. On native Wayland the compositor places and stacks every window, so a
/// frameless panel would come up as an ordinary window that is tiled and takes the focus: there
/// the meeting prompt is a desktop notice, no live indicator floats (the tray icon shows the
/// recording), a click on the tray icon brings the main window forward in place of the
/// popover (the tray host shows the app's menu, anchored to the icon), and the browser
/// sign-in waits inside the main window. The tray's menu is the same on every platform.
struct DesktopSurfaces {
    enum class TrayClick { popover, mainWindow };

    MeetingPromptPanelController::Surface meetingPrompt = MeetingPromptPanelController::Surface::floatingPanel;
    bool liveIndicator = true;
    TrayClick trayClick = TrayClick::popover;
    AuthOverlayPanelController::Surface signInWaiting = AuthOverlayPanelController::Surface::floatingPanel;

    bool operator==(const DesktopSurfaces&) const = default;

    /// On the Qt platform of that name.
    static DesktopSurfaces on(std::string_view platformName);
    /// On the platform this process runs on.
    static DesktopSurfaces ofThisProcess();
};

}  // namespace kavrel
