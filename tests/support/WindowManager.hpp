#pragma once

#include "tests/support/ChildProcess.hpp"
#include "tests/support/HangGuard.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace kavrel::test {

/// A real window manager (openbox) on an X display, stopped when this goes.
class WindowManager {
public:
    /// How often openbox is started in all when it ends before it manages the display.
    static constexpr int starts = 3;

    explicit WindowManager(std::string display) : display_(std::move(display)) {}
    ~WindowManager() {
        manager_.stop();
        if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    /// Starts openbox and waits until it manages the display. An openbox that ends before
    /// that (one the server turned away while it connected, say) is started again. False when
    /// it did not come up; `failure()` then says why, with what openbox printed.
    bool start(std::chrono::milliseconds guard = std::chrono::milliseconds(hangGuardMs)) {
        if (!watch()) return fail("the X server " + display_ + " does not answer");
        const auto deadline = std::chrono::steady_clock::now() + guard;
        std::string endings;
        for (int attempt = 1; attempt <= starts; ++attempt) {
            if (!manager_.start({"openbox"}, {"DISPLAY=" + display_}, -1, log_.string())) {
                return fail("openbox could not be started: install the openbox package (scripts/setup.sh does)");
            }
            while (manager_.running()) {
                if (manages()) return true;
                if (xcb_connection_has_error(connection_) != 0) {
                    return fail("the X server " + display_ + " went away while openbox started");
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    return fail("openbox runs but did not manage the display " + display_ +
                                " within the hang guard; it printed: " + manager_.printed());
                }
                ::usleep(50 * 1000);
            }
            endings += (endings.empty() ? "" : ", ") + manager_.howItEnded();
            // Said in the log, so that a start that needed another one does not pass unseen.
            std::fprintf(stderr, "openbox ended (%s) before it managed the display %s; it printed: %s\n",
                         manager_.howItEnded().c_str(), display_.c_str(), manager_.printed().c_str());
        }
        return fail("openbox ended each of the " + std::to_string(starts) + " times it was started on " + display_ +
                    " (" + endings + "); it printed: " + manager_.printed());
    }

    /// Why `start()` failed.
    const std::string& failure() const { return failure_; }

private:
    /// Opens the connection that looks for the window manager.
    bool watch() {
        connection_ = xcb_connect(display_.c_str(), &screen_);
        if (xcb_connection_has_error(connection_) != 0) return false;
        ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(connection_, &ewmh_), nullptr) != 0;
        return ewmhReady_;
    }

    /// True once a window manager runs: the root window names its check window, and that window
    /// (which goes with the manager that made it) names itself.
    bool manages() {
        const xcb_window_t root = ewmh_.screens[screen_]->root;
        xcb_window_t check = XCB_WINDOW_NONE;
        xcb_window_t itself = XCB_WINDOW_NONE;
        return xcb_ewmh_get_supporting_wm_check_reply(&ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, root), &check,
                                                      nullptr) != 0 &&
               check != XCB_WINDOW_NONE &&
               xcb_ewmh_get_supporting_wm_check_reply(&ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, check), &itself,
                                                      nullptr) != 0 &&
               itself == check;
    }


    bool fail(std::string why) {
        failure_ = std::move(why);
        return false;
    }

    std::string display_;
    TemporaryFolder folder_;
    std::filesystem::path log_ = folder_.path() / "openbox.log";
    ChildProcess manager_;
    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    int screen_ = 0;
    std::string failure_;
};

}  // namespace kavrel::test
