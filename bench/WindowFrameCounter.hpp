/*
 * Counts drawn frames per window over a span of time by listening to X damage events on a
 * connection of its own. The constructor connects, checks for the damage extension and looks up
 * the atoms; the other methods rely on that, so `ready()` must be true before they are called.
 * `count` finds windows through `windowsOf`, gives each a damage object, and turns the events that
 * follow into frame totals. Everything runs on the caller's thread, and `count` blocks for the
 * whole span.
 */
#pragma once

// Frames an application sends to the screen, seen from the X server: a damage object on each of
// its top-level windows reports every time the window's content was drawn. Draws that arrive
// within a few milliseconds of each other belong to one frame (one flush of the window's
// backing store may put several rectangles).

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavrel::bench {

class WindowFrameCounter {
public:
    struct Window {
        xcb_window_t id = 0;
        std::string title;
        int width = 0;
        int height = 0;
        bool mapped = false;
        // Filled in by `count` alone; `windowsOf` leaves it at 0.
        long frames = 0;
    };

    // Each early return leaves `ready_` false. The connection is kept even when it failed, because
    // xcb wants a failed one disconnected too, which the destructor does.
    explicit WindowFrameCounter(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present) return;
        // The server hands out extension event numbers at run time, so the one to compare with is
        // the extension's base plus the event's offset.
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        // The extension expects the version exchange before its other requests; the answer itself
        // is not needed, only freed.
        std::free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        // The first screen's root: windows on another screen are not found.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        pidAtom_ = atom("_NET_WM_PID");
        nameAtom_ = atom("_NET_WM_NAME");
        utf8Atom_ = atom("UTF8_STRING");
        protocolsAtom_ = atom("WM_PROTOCOLS");
        deleteAtom_ = atom("WM_DELETE_WINDOW");
        ready_ = true;
    }
    ~WindowFrameCounter() {
        if (connection_) xcb_disconnect(connection_);
    }
    WindowFrameCounter(const WindowFrameCounter&) = delete;
    WindowFrameCounter& operator=(const WindowFrameCounter&) = delete;

    bool ready() const { return ready_; }

    /// The top-level windows of `pid` now, by what they tell the server.
    std::vector<Window> windowsOf(pid_t pid) {
        std::vector<Window> found;
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        // Looks at direct children of the root only, not at windows nested inside them.
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (pidOf(children[i]) != pid) continue;
            found.push_back(describe(children[i]));
        }
        // `children` points into the reply, so it is freed only after the loop.
        std::free(tree);
        return found;
    }

    /// Counts for `seconds` the frames drawn into each top-level window of `pid`, windows that
    /// appear meanwhile included.
    std::vector<Window> count(pid_t pid, double seconds) { return count(std::vector<pid_t>{pid}, seconds)[pid]; }

    /// The same for each of `pids` at once, in the same seconds.
    std::map<pid_t, std::vector<Window>> count(const std::vector<pid_t>& pids, double seconds) {
        std::map<xcb_window_t, Window> windows;
        std::map<xcb_window_t, pid_t> owners;
        std::map<xcb_window_t, xcb_damage_damage_t> damages;
        std::map<xcb_window_t, std::chrono::steady_clock::time_point> lastDraw;
        // The server reports a viewable window's whole area as damaged when a damage object is
        // made for it: that report is no frame of the application's.
        std::set<xcb_window_t> initialReport;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        auto nextScan = start;
        const auto frameGap = std::chrono::milliseconds(4);
        while (std::chrono::steady_clock::now() < end) {
            if (std::chrono::steady_clock::now() >= nextScan) {
                for (const pid_t pid : pids) {
                    for (const auto& window : windowsOf(pid)) {
                        // One damage object per window, however many scans see it; a second would
                        // report the same draws again.
                        if (damages.contains(window.id)) continue;
                        const xcb_damage_damage_t damage = xcb_generate_id(connection_);
                        // At this level the server reports only when the damage goes from empty to
                        // non-empty, then stays silent until it is subtracted.
                        xcb_damage_create(connection_, damage, window.id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        damages[window.id] = damage;
                        windows[window.id] = window;
                        owners[window.id] = pid;
                        if (window.mapped) initialReport.insert(window.id);
                    }
                }
                xcb_flush(connection_);
                // A window that opens between scans is counted from the next one, up to about a
                // second later.
                nextScan += std::chrono::seconds(1);
            }
            // The 100 ms limit keeps scans and the end of the span on time when nothing is drawn.
            // The result is not looked at, as waiting for replies during a scan may already have
            // queued events inside xcb.
            pollfd wait{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&wait, 1, 100);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                // The top bit only marks events sent by another client, so it is masked off.
                if ((event->response_type & 0x7f) == damageEvent_) {
                    const auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                    // Empties the damage so that the next draw is reported; done for the initial
                    // report too, or the window would stay silent.
                    xcb_damage_subtract(connection_, notify->damage, XCB_NONE, XCB_NONE);
                    if (initialReport.erase(notify->drawable) > 0) {
                        std::free(event);
                        continue;
                    }
                    const auto now = std::chrono::steady_clock::now();
                    auto& last = lastDraw[notify->drawable];
                    // The gap runs from the previous draw, not from the frame's first: draws at
                    // 10, 12 and 15 ms are one frame, one at 20 ms starts a second. A window's
                    // first draw counts, as its `last` starts at the clock's epoch.
                    if (now - last > frameGap) ++windows[notify->drawable].frames;
                    last = now;
                }
                std::free(event);
            }
            // Sends the subtractions before the next wait; left in the buffer, they would hold
            // back further reports.
            xcb_flush(connection_);
        }
        for (auto& [id, damage] : damages) xcb_damage_destroy(connection_, damage);
        xcb_flush(connection_);
        std::map<pid_t, std::vector<Window>> result;
        // Gives a process without windows an empty list rather than no entry.
        for (const pid_t pid : pids) result[pid];
        for (auto& [id, window] : windows) {
            // Only `mapped` is refreshed; title and size stay as first seen. A window gone by now
            // gives no attributes and so ends as not mapped.
            const Window now = describe(id);
            window.mapped = now.mapped;
            result[owners[id]].push_back(window);
        }
        return result;
    }

    /// Asks the window to close, as a window manager's close button does.
    void close(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocolsAtom_;
        message.data.data32[0] = deleteAtom_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the message to the client that created the
        // window, which decides itself whether to close.
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    // Gives 0 when the property is missing or not a single 32-bit value, which matches no real
    // process.
    pid_t pidOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = 0;
        if (reply && xcb_get_property_value_length(reply) == 4) {
            pid = static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply)));
        }
        std::free(reply);
        return pid;
    }

    // A window can vanish between the requests, so each reply may be null; its fields then keep
    // their defaults. The title is read up to 256 four-byte units, 1024 bytes, and cut there.
    Window describe(xcb_window_t id) {
        Window window;
        window.id = id;
        if (auto* name = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, id, nameAtom_, utf8Atom_, 0, 256), nullptr)) {
            window.title.assign(static_cast<const char*>(xcb_get_property_value(name)),
                                static_cast<std::size_t>(xcb_get_property_value_length(name)));
            std::free(name);
        }
        if (auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr)) {
            window.width = geometry->width;
            window.height = geometry->height;
            std::free(geometry);
        }
        if (auto* attributes =
                xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, id), nullptr)) {
            window.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
        }
        return window;
    }

    xcb_connection_t* connection_ = nullptr;
    bool ready_ = false;
    std::uint8_t damageEvent_ = 0;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t pidAtom_ = XCB_NONE, nameAtom_ = XCB_NONE, utf8Atom_ = XCB_NONE;
    xcb_atom_t protocolsAtom_ = XCB_NONE, deleteAtom_ = XCB_NONE;
};

}  // namespace kavrel::bench
