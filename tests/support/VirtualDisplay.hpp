#pragma once

#include "tests/support/ChildProcess.hpp"
#include "tests/support/HangGuard.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace kavrel::test {

/// A private X server (Xvfb) on a display number it picks itself, stopped when this goes.
class VirtualDisplay {
public:
    /// Starts the server and waits until it takes connections, or until it ended. False when
    /// Xvfb is missing or did not come up; `failure()` then says why.
    bool start(std::chrono::milliseconds guard = std::chrono::milliseconds(hangGuardMs)) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return fail("no pipe for Xvfb's display number");
        // Xvfb writes the number it chose, and a line end, to descriptor 3 once it listens.
        // -noreset: by default the server resets each time its last client leaves, as a check
        // that finds no window manager yet does. A reset compiles the keymap anew and closes
        // the connections still being set up, so a window manager connecting meanwhile fails to
        // start; on a loaded machine the resets follow each other and nothing comes up.
        const bool started = server_.start({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1280x1024x24",
                                            "-nolisten", "tcp"},
                                           {}, ready[1], log_.string());
        ::close(ready[1]);
        if (!started) {
            ::close(ready[0]);
            return fail("Xvfb could not be started: install the xvfb package (scripts/setup.sh does)");
        }
        std::string number;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + guard;
        while (!ended && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{ready[0], POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            char buffer[16];
            const auto count = ::read(ready[0], buffer, sizeof buffer);
            if (count > 0) {
                number.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ended = true;  // the server ended before it was ready
            }
        }
        ::close(ready[0]);
        if (number.find('\n') == std::string::npos) {
            server_.stop();
            return fail(std::string(ended ? "Xvfb ended before it took connections"
                                          : "Xvfb did not take connections within the hang guard") +
                        "; it printed: " + server_.printed());
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    /// The display's name, as in $DISPLAY.
    const std::string& name() const { return name_; }

    /// Why `start()` failed.
    const std::string& failure() const { return failure_; }


private:
    bool fail(std::string why) {
        failure_ = std::move(why);
        return false;
    }

    TemporaryFolder folder_;
    std::filesystem::path log_ = folder_.path() / "xvfb.log";
    ChildProcess server_;
    std::string name_;
    std::string failure_;
};

}  // namespace kavrel::test
