#pragma once

#include "Kavrel/Native/DesktopSession.hpp"
#include "Kavrel/Native/DesktopWindowSource.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kavrel {

/// The window system over X11's EWMH properties (`_NET_ACTIVE_WINDOW`, `_NET_WM_PID`,
/// `WM_CLASS`, `_NET_WM_NAME`, `_NET_CLIENT_LIST_STACKING`, `_NET_FRAME_EXTENTS`), read through its
/// own xcb connection; running applications from /proc. It is available only on an X11 session:
/// without an X server, and on a Wayland session, whose XWayland lists the X11 programs alone and
/// never the native windows in front, it answers no window and no front application.
///
/// Making one connects to nothing: the connection (a round trip per atom it names) is opened by
/// `open`, which the start calls after the window's first frame, or by the first question.
class X11WindowSource final : public DesktopWindowSource {
public:
    /// `display` as in `$DISPLAY`; empty uses the environment's. `session` tells whether the
    /// X server's window list covers the whole session.
    explicit X11WindowSource(const char* display = nullptr, const DesktopSession& session = DesktopSession::ofProcess());
    ~X11WindowSource() override;

    /// Opens the connection, where the session has a window list to read; again: nothing.
    void open() const;
    /// Whether `open` has run (also through a question).
    bool isOpen() const { return opened_; }

    bool isAvailable() const override;
    std::optional<DesktopApplication> frontApplication() override;
    std::vector<DesktopApplication> runningApplications() override;
    std::vector<DesktopWindow> windows() override;
    /// The top edge of the window manager's frame; for a window that draws its own title bar
    /// (no frame), the top `ownTitleBarHeight` pixels of what it shows.
    std::optional<DesktopRect> activeWindowTitleBar() override;

    /// The height taken for the title bar a window draws itself (header bars and tab strips
    /// are about 40 to 48 pixels high).
    static constexpr int ownTitleBarHeight = 48;

    /// The lower-case names of a process: executable and process name (/proc).
    static std::vector<std::string> processNames(int processId);

private:
    struct Connection;
    /// The display to open; none where the window list is not to be read.
    std::optional<std::string> display_;
    mutable bool opened_ = false;
    mutable std::unique_ptr<Connection> connection_;
};

}  // namespace kavrel
