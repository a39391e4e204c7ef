#pragma once

// The first frame of a start seen from the X server: a damage object on the root window of a
// private server reports the first time anything on the screen was drawn after the watch was
// armed. Nothing else draws on that server, so that is the started program's first frame. The
// events are read on a thread of the watch's own, so the moment is taken as the server sends it.
// The damage extension's library is opened at run time: the benchmark's program is also the
// app's start it measures, which must carry no library the app itself does not.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <ctime>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace kavrel::bench {

class FirstDamageWatch {
public:
    explicit FirstDamageWatch(const std::string& display) {
        if (!openDamageLibrary()) return;
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, damageExtension_);
        if (!damage || !damage->present) return;
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        std::free(queryVersionReply_(connection_, queryVersion_(connection_, 1, 1), nullptr));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        damage_ = xcb_generate_id(connection_);
        create_(connection_, damage_, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection_);
        if (::pipe(wake_) != 0) return;
        reader_ = std::thread([this] { read(); });
        ready_ = true;
    }
    ~FirstDamageWatch() {
        if (reader_.joinable()) {
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
            reader_.join();
        }
        for (const int end : wake_) {
            if (end >= 0) ::close(end);
        }
        if (connection_) xcb_disconnect(connection_);
    }
    FirstDamageWatch(const FirstDamageWatch&) = delete;
    FirstDamageWatch& operator=(const FirstDamageWatch&) = delete;

    bool ready() const { return ready_; }

    /// From now on the next drawing on the screen is taken as the first frame.
    void arm() {
        first_.store(0);
        armed_.store(true);
    }
    /// The monotonic time (ns) of the first drawing since `arm`, 0 while there was none.
    std::int64_t firstDamage() const { return first_.load(); }

private:
    bool openDamageLibrary() {
        // Never closed: the connection's extension data refers to it until the process ends.
        void* library = dlopen("libxcb-damage.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        damageExtension_ = static_cast<xcb_extension_t*>(dlsym(library, "xcb_damage_id"));
        queryVersion_ = reinterpret_cast<decltype(queryVersion_)>(dlsym(library, "xcb_damage_query_version"));
        queryVersionReply_ =
            reinterpret_cast<decltype(queryVersionReply_)>(dlsym(library, "xcb_damage_query_version_reply"));
        create_ = reinterpret_cast<decltype(create_)>(dlsym(library, "xcb_damage_create"));
        subtract_ = reinterpret_cast<decltype(subtract_)>(dlsym(library, "xcb_damage_subtract"));
        return damageExtension_ && queryVersion_ && queryVersionReply_ && create_ && subtract_;
    }

    static std::int64_t now() {
        timespec time{};
        clock_gettime(CLOCK_MONOTONIC, &time);
        return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    }

    void read() {
        for (;;) {
            pollfd waits[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) continue;
            if (waits[1].revents != 0) return;
            const std::int64_t at = now();
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == damageEvent_) {
                    if (armed_.exchange(false)) first_.store(at);
                    // Reported again only once taken away: the next drawing reports anew.
                    subtract_(connection_, damage_, XCB_NONE, XCB_NONE);
                }
                std::free(event);
            }
            xcb_flush(connection_);
            if (xcb_connection_has_error(connection_)) return;
        }
    }

    xcb_extension_t* damageExtension_ = nullptr;
    xcb_damage_query_version_cookie_t (*queryVersion_)(xcb_connection_t*, std::uint32_t, std::uint32_t) = nullptr;
    xcb_damage_query_version_reply_t* (*queryVersionReply_)(xcb_connection_t*, xcb_damage_query_version_cookie_t,
                                                           xcb_generic_error_t**) = nullptr;
    xcb_void_cookie_t (*create_)(xcb_connection_t*, xcb_damage_damage_t, xcb_drawable_t, std::uint8_t) = nullptr;
    xcb_void_cookie_t (*subtract_)(xcb_connection_t*, xcb_damage_damage_t, xcb_xfixes_region_t,
                                   xcb_xfixes_region_t) = nullptr;
    xcb_connection_t* connection_ = nullptr;
    std::uint8_t damageEvent_ = 0;
    xcb_damage_damage_t damage_ = 0;
    int wake_[2] = {-1, -1};
    std::thread reader_;
    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> first_{0};
    bool ready_ = false;
};

}  // namespace kavrel::bench
