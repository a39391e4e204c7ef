/*
 * Gives a window its panel states in two steps: properties written on the window before it is
 * mapped, then client messages to the root window once it is shown. Both steps use the toolkit's
 * own xcb connection and return early when there is none or the window id is 0. Nothing is kept
 * between calls: atoms are looked up by name each time, and each lookup waits for the server's
 * reply.
 */
#include "Kavrel/Native/X11PanelStates.hpp"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kavrel::X11PanelStates {

namespace {

xcb_connection_t* connection() {
    if (!isX11()) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The 0 tells the server to create a name it does not know yet, so `XCB_ATOM_NONE` comes back here
// when the request failed. The reply belongs to the caller and is freed once its atom is copied.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// `requestAfterMap` names the same four states again, so a change here needs one there.
const char* const panelStates[] = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                   "_NET_WM_STATE_SKIP_PAGER"};
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                std::uint32_t d2) {
    // Zeroed first because the whole 32-byte event is sent, including fields that are not set
    // below.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = 1;  // a normal application
    // This event mask delivers the message to the window manager, which listens for these events
    // on the root.
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

bool isX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void applyBeforeMap(WId window) {
    xcb_connection_t* c = connection();
    if (c == nullptr || window == 0) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window);
    std::vector<xcb_atom_t> states;
    for (const char* name : panelStates) {
        states.push_back(atom(c, name));
    }
    // Qt adds its own states (above) when it maps the window and keeps the ones it finds.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

void requestAfterMap(WId window) {
    xcb_connection_t* c = connection();
    if (c == nullptr || window == 0) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_atom_t wmState = atom(c, "_NET_WM_STATE");
    constexpr std::uint32_t add = 1;
    // One state message has room for two atoms, so the four states take two messages.
    sendToRoot(c, id, wmState, add, atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_STICKY"));
    sendToRoot(c, id, wmState, add, atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"));
    sendToRoot(c, id, atom(c, "_NET_WM_DESKTOP"), allDesktops, 1, 0);
    xcb_flush(c);
}

bool compositorRuns() {
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return false;
    }
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    // A failed request counts as no compositor; `free` accepts the null reply.
    const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

}  // namespace kavrel::X11PanelStates
