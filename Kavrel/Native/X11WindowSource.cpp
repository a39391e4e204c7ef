/*
 * Answers questions about the desktop's windows by sending a request to the X server and waiting
 * for its reply. The source opens its `Connection` once, on `open` or the first question, and the
 * queries that need X check `isAvailable` before they use it. `Connection` turns single properties
 * of a window into plain values, and the public methods combine these into applications, windows
 * and a title bar area. A property that is missing or cannot be read gives an empty value or a
 * default instead of an error. Names of processes come from /proc, not from the server.
 */
#include "Kavrel/Native/X11WindowSource.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"
#include "Platform/Capture/MeetingApplications.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kavrel {

// Owns the xcb connection and the EWMH atoms. Its queries take for granted that `ready()` was
// true, since they use both without checking.
struct X11WindowSource::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    int screen = 0;
    xcb_atom_t gtkFrameExtents = XCB_ATOM_NONE;

    explicit Connection(const char* display) {
        connection = xcb_connect(display, &screen);
        // A failed `xcb_connect` still hands back an object that must be disconnected. The pointer
        // is then set to null, so that `ready()` answers false and the destructor does not release
        // it again.
        if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
            if (connection != nullptr) {
                xcb_disconnect(connection);
            }
            connection = nullptr;
            return;
        }
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh);
        ewmhReady = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) != 0;
        static constexpr std::string_view gtkExtentsName = "_GTK_FRAME_EXTENTS";
        // The 1 asks for the atom only if it already exists. Otherwise it stays `XCB_ATOM_NONE`,
        // and `shadowExtents` answers zero margins without asking the server.
        if (xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
                connection,
                xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(gtkExtentsName.size()), gtkExtentsName.data()),
                nullptr)) {
            gtkFrameExtents = atom->atom;
            std::free(atom);
        }
    }

    ~Connection() {
        if (ewmhReady) {
            xcb_ewmh_connection_wipe(&ewmh);
        }
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }

    // The error state is asked for again each time, so a connection lost later also makes the
    // source unavailable.
    bool ready() const { return connection != nullptr && ewmhReady && xcb_connection_has_error(connection) == 0; }

    std::optional<int> pid(xcb_window_t window) {
        std::uint32_t value = 0;
        if (xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, window), &value, nullptr) == 0) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }

    std::vector<std::string> windowClass(xcb_window_t window) {
        std::vector<std::string> names;
        // The length counts 32-bit units: 256 reads at most 1024 bytes.
        auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
        if (reply == nullptr) {
            return names;
        }
        const char* data = static_cast<const char*>(xcb_get_property_value(reply));
        const int length = xcb_get_property_value_length(reply);
        // Instance and class, each ended by a zero byte.
        std::string current;
        // The bytes "editor\0Editor\0" give "editor" twice: names are lower-cased, and duplicates
        // stay. Empty names are skipped.
        for (int i = 0; i < length; ++i) {
            if (data[i] == '\0') {
                if (!current.empty()) {
                    names.push_back(UnicodeText::lowercased(current));
                }
                current.clear();
            } else {
                current += data[i];
            }
        }
        // Keeps a last name that has no closing zero byte.
        if (!current.empty()) {
            names.push_back(UnicodeText::lowercased(current));
        }
        std::free(reply);
        return names;
    }

    // Prefers the UTF-8 `_NET_WM_NAME` and falls back to the older `WM_NAME`, whose bytes are
    // returned as they are, whatever their encoding. None means that neither could be read, which
    // differs from an empty title.
    std::optional<std::string> title(xcb_window_t window) {
        xcb_ewmh_get_utf8_strings_reply_t name{};
        if (xcb_ewmh_get_wm_name_reply(&ewmh, xcb_ewmh_get_wm_name(&ewmh, window), &name, nullptr) != 0) {
            // Copied before the wipe, which frees the reply that `name.strings` points into.
            std::string text(name.strings, name.strings_len);
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
            while (!text.empty() && text.back() == '\0') {
                text.pop_back();
            }
            return text;
        }
        auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
        if (reply == nullptr) {
            return std::nullopt;
        }
        std::optional<std::string> text;
        // A reply arrives even when the window lacks the property; its type is then
        // `XCB_ATOM_NONE`.
        if (reply->type != XCB_ATOM_NONE) {
            text = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                               static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return text;
    }

    std::optional<xcb_window_t> activeWindow() {
        xcb_window_t active = XCB_WINDOW_NONE;
        // The property can be present and still hold no window, for instance when nothing has the
        // focus; both cases give none.
        if (xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screen), &active, nullptr) == 0 ||
            active == XCB_WINDOW_NONE) {
            return std::nullopt;
        }
        return active;
    }

    bool isFullScreen(xcb_window_t window) {
        xcb_ewmh_get_atoms_reply_t states{};
        if (xcb_ewmh_get_wm_state_reply(&ewmh, xcb_ewmh_get_wm_state(&ewmh, window), &states, nullptr) == 0) {
            return false;
        }
        const bool fullScreen =
            std::find(states.atoms, states.atoms + states.atoms_len, ewmh._NET_WM_STATE_FULLSCREEN) !=
            states.atoms + states.atoms_len;
        // Releases the memory behind `states.atoms`, so the search above has to be finished by
        // now.
        xcb_ewmh_get_atoms_reply_wipe(&states);
        return fullScreen;
    }

    /// The window's own area (without the manager's frame) in root coordinates.
    std::optional<DesktopRect> clientArea(xcb_window_t window) {
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (geometry == nullptr) {
            return std::nullopt;
        }
        const int width = geometry->width;
        const int height = geometry->height;
        const xcb_window_t root = geometry->root;
        std::free(geometry);
        // The geometry's own position is relative to the parent, which is often the manager's
        // frame, so the window's corner (0, 0) is translated to the root instead. A client at (5,
        // 30) inside a frame at (100, 200) gives (105, 230). Either request can fail when the
        // window closes in between.
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
        if (origin == nullptr) {
            return std::nullopt;
        }
        const DesktopRect area{origin->dst_x, origin->dst_y, width, height};
        std::free(origin);
        return area;
    }

    /// The manager's frame around the window: left, right, top, bottom; zero without one.
    xcb_ewmh_get_extents_reply_t frameExtents(xcb_window_t window) {
        xcb_ewmh_get_extents_reply_t extents{};
        if (xcb_ewmh_get_frame_extents_reply(&ewmh, xcb_ewmh_get_frame_extents(&ewmh, window), &extents, nullptr) == 0) {
            return {};
        }
        return extents;
    }

    /// The invisible margin (shadow) that a window drawing its own frame keeps around it:
    /// `_GTK_FRAME_EXTENTS`, left, right, top, bottom; zero without one.
    std::array<std::uint32_t, 4> shadowExtents(xcb_window_t window) {
        std::array<std::uint32_t, 4> extents{};
        if (gtkFrameExtents == XCB_ATOM_NONE) {
            return extents;
        }
        auto cookie = xcb_get_property(connection, 0, window, gtkFrameExtents, XCB_ATOM_CARDINAL, 0, 4);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
        if (reply == nullptr) {
            return extents;
        }
        // Four 32-bit values make 16 bytes. A property of another shape is ignored and the margins
        // stay zero.
        if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            std::copy(values, values + 4, extents.begin());
        }
        std::free(reply);
        return extents;
    }

    /// True for an ordinary application window (no desktop, dock, panel or menu).
    bool isNormal(xcb_window_t window) {
        xcb_ewmh_get_atoms_reply_t types{};
        if (xcb_ewmh_get_wm_window_type_reply(&ewmh, xcb_ewmh_get_wm_window_type(&ewmh, window), &types, nullptr) ==
            0) {
            return true;  // no type: a normal window
        }
        bool normal = false;
        // A window may list several types in order of preference; one normal or dialog type
        // anywhere in the list is enough. Utility plus normal counts as normal, dock alone does
        // not.
        for (std::uint32_t i = 0; i < types.atoms_len; ++i) {
            if (types.atoms[i] == ewmh._NET_WM_WINDOW_TYPE_NORMAL || types.atoms[i] == ewmh._NET_WM_WINDOW_TYPE_DIALOG) {
                normal = true;
            }
        }
        xcb_ewmh_get_atoms_reply_wipe(&types);
        return normal;
    }
};

X11WindowSource::X11WindowSource(const char* display, const DesktopSession& session) {
    // XWayland beside a Wayland session would show only part of the windows: a front
    // application read there may well not be the one in front.
    if (session.wayland || (display == nullptr && !session.xServer)) {
        return;
    }
    // An empty string differs from none here: none means never connect, while empty makes `open`
    // pass null, so that xcb reads `$DISPLAY`.
    display_ = display == nullptr ? std::string() : std::string(display);
}

X11WindowSource::~X11WindowSource() = default;

void X11WindowSource::open() const {
    if (opened_) {
        return;
    }
    // Set before the attempt, so a failed connection is not tried again for the life of this
    // object.
    opened_ = true;
    if (display_) {
        connection_ = std::make_unique<Connection>(display_->empty() ? nullptr : display_->c_str());
    }
}

// Opens the connection when needed, so a true answer also means that `connection_` may be
// dereferenced.
bool X11WindowSource::isAvailable() const {
    open();
    return connection_ && connection_->ready();
}

std::vector<std::string> X11WindowSource::processNames(int processId) {
    std::vector<std::string> names;
    // `frontApplication` passes 0 when the window names no process.
    if (processId <= 0) {
        return names;
    }
    const std::filesystem::path folder = std::filesystem::path("/proc") / std::to_string(processId);
    // With the error code a link that may not be read, such as that of another user's process, is
    // skipped instead of throwing.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink(folder / "exe", error);
    if (!error && !executable.filename().empty()) {
        names.push_back(UnicodeText::lowercased(executable.filename().string()));
    }
    // Linux cuts this name to 15 characters: "presentation-editor" reads "presentation-ed". The
    // executable's name above is not cut, but may be unreadable, so both are collected, even when
    // equal.
    std::ifstream comm(folder / "comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) {
        names.push_back(UnicodeText::lowercased(name));
    }
    return names;
}

std::optional<DesktopApplication> X11WindowSource::frontApplication() {
    if (!isAvailable()) {
        return std::nullopt;
    }
    auto& c = *connection_;
    const auto active = c.activeWindow();
    if (!active) {
        return std::nullopt;
    }
    DesktopApplication application;
    // Without a process id the window class alone identifies the application, as `processNames`
    // gives nothing for 0.
    application.processId = c.pid(*active).value_or(0);
    application.identifiers = c.windowClass(*active);
    for (auto& name : processNames(application.processId)) {
        application.identifiers.push_back(std::move(name));
    }
    return application;
}

std::vector<DesktopApplication> X11WindowSource::runningApplications() {
    std::vector<DesktopApplication> applications;
    for (auto& names : MeetingApplications::runningApplications()) {
        // The 0 stands for an unknown process id. No X connection is involved, so this also works
        // where `isAvailable` is false.
        applications.push_back(DesktopApplication{0, std::move(names)});
    }
    return applications;
}

std::vector<DesktopWindow> X11WindowSource::windows() {
    std::vector<DesktopWindow> windows;
    if (!isAvailable()) {
        return windows;
    }
    auto& c = *connection_;
    xcb_ewmh_get_windows_reply_t list{};
    if (xcb_ewmh_get_client_list_stacking_reply(&c.ewmh, xcb_ewmh_get_client_list_stacking(&c.ewmh, c.screen), &list,
                                                nullptr) == 0) {
        return windows;
    }
    // The list runs from the bottom up; callers want the topmost first.
    for (std::uint32_t i = list.windows_len; i > 0; --i) {
        // `i` stays one above the index, so the unsigned counter ends at 0 without wrapping: three
        // windows are read at 2, 1 and 0, and an empty list at none.
        const xcb_window_t window = list.windows[i - 1];
        // Each window costs several round trips. One that closes meanwhile still gets an entry,
        // with process id 0 and no title.
        windows.push_back(DesktopWindow{c.pid(window).value_or(0), c.title(window), c.isNormal(window)});
    }
    xcb_ewmh_get_windows_reply_wipe(&list);
    return windows;
}

std::optional<DesktopRect> X11WindowSource::activeWindowTitleBar() {
    if (!isAvailable()) {
        return std::nullopt;
    }
    auto& c = *connection_;
    const auto active = c.activeWindow();
    if (!active || !c.isNormal(*active) || c.isFullScreen(*active)) {
        return std::nullopt;
    }
    const auto client = c.clientArea(*active);
    if (!client) {
        return std::nullopt;
    }
    // A frame of the window manager: the title bar is its top edge.
    const xcb_ewmh_get_extents_reply_t frame = c.frameExtents(*active);
    // The frame lies outside the client area, so its sizes are subtracted from the position and
    // added to the width. A client 800 wide at (105, 230) with frame sides of 5 and a top of 30
    // gives a bar at (100, 200), 810 wide and 30 high. A frame without a top edge falls through to
    // the case below.
    if (frame.top > 0) {
        return DesktopRect{client->x - static_cast<int>(frame.left), client->y - static_cast<int>(frame.top),
                           client->width + static_cast<int>(frame.left + frame.right), static_cast<int>(frame.top)};
    }
    // A window that draws its own title bar (a header bar, a browser's tab strip): the top of
    // what it shows, inside the shadow it may keep around itself.
    const auto shadow = c.shadowExtents(*active);
    // Made signed before the arithmetic, so that margins larger than the window give a negative
    // size, caught below, instead of a huge unsigned one.
    const int left = static_cast<int>(shadow[0]);
    const int right = static_cast<int>(shadow[1]);
    const int top = static_cast<int>(shadow[2]);
    const int bottom = static_cast<int>(shadow[3]);
    // Here the margins lie inside the client area. A client of 852 by 652 at (74, 77) with margins
    // left 26, right 26, top 23 and bottom 29 shows 800 by 600 at (100, 100), and its bar is the
    // top 48 pixels.
    const int shownHeight = client->height - top - bottom;
    if (client->width - left - right <= 0 || shownHeight <= 0) {
        return std::nullopt;
    }
    // A window that shows less than `ownTitleBarHeight` is taken whole, so the bar never reaches
    // below it.
    return DesktopRect{client->x + left, client->y + top, client->width - left - right,
                       std::min(shownHeight, ownTitleBarHeight)};
}

}  // namespace kavrel
