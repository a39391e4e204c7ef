#include "Kavrel/Native/X11WindowSource.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"
#include "Platform/Capture/MeetingApplications.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kavrel {

struct X11WindowSource::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    int screen = 0;

    explicit Connection(const char* display) {
        connection = xcb_connect(display, &screen);
        if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
            if (connection != nullptr) {
                xcb_disconnect(connection);
            }
            connection = nullptr;
            return;
        }
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh);
        ewmhReady = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) != 0;
    }

    ~Connection() {
        if (ewmhReady) {
            xcb_ewmh_connection_wipe(&ewmh);
        }
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }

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
        auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
        if (reply == nullptr) {
            return names;
        }
        const char* data = static_cast<const char*>(xcb_get_property_value(reply));
        const int length = xcb_get_property_value_length(reply);
        // Instance and class, each ended by a zero byte.
        std::string current;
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
        if (!current.empty()) {
            names.push_back(UnicodeText::lowercased(current));
        }
        std::free(reply);
        return names;
    }

    std::optional<std::string> title(xcb_window_t window) {
        xcb_ewmh_get_utf8_strings_reply_t name{};
        if (xcb_ewmh_get_wm_name_reply(&ewmh, xcb_ewmh_get_wm_name(&ewmh, window), &name, nullptr) != 0) {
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
        if (reply->type != XCB_ATOM_NONE) {
            text = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                               static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return text;
    }

    /// True for an ordinary application window (no desktop, dock, panel or menu).
    bool isNormal(xcb_window_t window) {
        xcb_ewmh_get_atoms_reply_t types{};
        if (xcb_ewmh_get_wm_window_type_reply(&ewmh, xcb_ewmh_get_wm_window_type(&ewmh, window), &types, nullptr) ==
            0) {
            return true;  // no type: a normal window
        }
        bool normal = false;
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
    connection_ = std::make_unique<Connection>(display);
}

X11WindowSource::~X11WindowSource() = default;

bool X11WindowSource::isAvailable() const { return connection_ && connection_->ready(); }

std::vector<std::string> X11WindowSource::processNames(int processId) {
    std::vector<std::string> names;
    if (processId <= 0) {
        return names;
    }
    const std::filesystem::path folder = std::filesystem::path("/proc") / std::to_string(processId);
    std::error_code error;
    const auto executable = std::filesystem::read_symlink(folder / "exe", error);
    if (!error && !executable.filename().empty()) {
        names.push_back(UnicodeText::lowercased(executable.filename().string()));
    }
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
    xcb_window_t active = XCB_WINDOW_NONE;
    auto& c = *connection_;
    if (xcb_ewmh_get_active_window_reply(&c.ewmh, xcb_ewmh_get_active_window(&c.ewmh, c.screen), &active, nullptr) ==
            0 ||
        active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    DesktopApplication application;
    application.processId = c.pid(active).value_or(0);
    application.identifiers = c.windowClass(active);
    for (auto& name : processNames(application.processId)) {
        application.identifiers.push_back(std::move(name));
    }
    return application;
}

std::vector<DesktopApplication> X11WindowSource::runningApplications() {
    std::vector<DesktopApplication> applications;
    for (auto& names : MeetingApplications::runningApplications()) {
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
        const xcb_window_t window = list.windows[i - 1];
        windows.push_back(DesktopWindow{c.pid(window).value_or(0), c.title(window), c.isNormal(window)});
    }
    xcb_ewmh_get_windows_reply_wipe(&list);
    return windows;
}

}  // namespace kavrel
