#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// A running application as the desktop knows it: its process and its lower-case names
/// (window class and instance, executable and process name).
struct DesktopApplication {
    int processId = 0;
    std::vector<std::string> identifiers;

    bool operator==(const DesktopApplication&) const = default;
};

/// A top-level window: its process, its title and whether it is an ordinary application window
/// (not a desktop, dock or panel).
struct DesktopWindow {
    int processId = 0;
    std::optional<std::string> title;
    bool normalLayer = true;

    bool operator==(const DesktopWindow&) const = default;
};

/// A rectangle in the window system's own pixels (root-window coordinates on X11).
struct DesktopRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const DesktopRect&) const = default;
};

/// Which application is in front and which windows the desktop shows: what meeting detection
/// and the placing of floating panels need of the window system. Called on the UI thread.
class DesktopWindowSource {
public:
    virtual ~DesktopWindowSource() = default;

    /// False on a session without X11, where no front window can be known.
    virtual bool isAvailable() const = 0;
    /// The application of the active window.
    virtual std::optional<DesktopApplication> frontApplication() = 0;
    /// Every running application.
    virtual std::vector<DesktopApplication> runningApplications() = 0;
    /// The windows on screen, topmost first.
    virtual std::vector<DesktopWindow> windows() = 0;
    /// The title bar of the active window, where its buttons are; none without an active
    /// application window, for a full-screen one, or where the window system cannot tell.
    virtual std::optional<DesktopRect> activeWindowTitleBar() { return std::nullopt; }
};

/// A window system held in memory, for tests.
class FakeDesktopWindowSource final : public DesktopWindowSource {
public:
    bool available = true;
    std::optional<DesktopApplication> front;
    std::vector<DesktopApplication> running;
    std::vector<DesktopWindow> shownWindows;
    std::optional<DesktopRect> activeTitleBar;
    int windowReads = 0;

    bool isAvailable() const override { return available; }
    std::optional<DesktopApplication> frontApplication() override { return front; }
    std::vector<DesktopApplication> runningApplications() override { return running; }
    std::vector<DesktopWindow> windows() override {
        ++windowReads;
        return shownWindows;
    }
    std::optional<DesktopRect> activeWindowTitleBar() override { return activeTitleBar; }
};

}  // namespace kavrel
