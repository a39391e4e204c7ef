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

/// Which application is in front and which windows the desktop shows: what meeting detection
/// needs of the window system. Called on the UI thread.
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
};

/// A window system held in memory, for tests.
class FakeDesktopWindowSource final : public DesktopWindowSource {
public:
    bool available = true;
    std::optional<DesktopApplication> front;
    std::vector<DesktopApplication> running;
    std::vector<DesktopWindow> shownWindows;
    int windowReads = 0;

    bool isAvailable() const override { return available; }
    std::optional<DesktopApplication> frontApplication() override { return front; }
    std::vector<DesktopApplication> runningApplications() override { return running; }
    std::vector<DesktopWindow> windows() override {
        ++windowReads;
        return shownWindows;
    }
};

}  // namespace kavrel
