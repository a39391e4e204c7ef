#pragma once

#include "tests/support/ChildProcess.hpp"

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
    /// Starts the server and waits (up to `limit`) until it takes connections. False when Xvfb
    /// is missing or did not come up.
    bool start(std::chrono::seconds limit = std::chrono::seconds(20)) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return false;
        // Xvfb writes the number it chose, and a line end, to descriptor 3 once it listens.
        const bool started = server_.start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                                           {}, ready[1]);
        ::close(ready[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (started && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{ready[0], POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            char buffer[16];
            const auto count = ::read(ready[0], buffer, sizeof buffer);
            if (count > 0) {
                number.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                break;  // the server ended before it was ready
            }
        }
        ::close(ready[0]);
        if (number.find('\n') == std::string::npos) {
            server_.stop();
            return false;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    /// The display's name, as in $DISPLAY.
    const std::string& name() const { return name_; }

private:
    ChildProcess server_;
    std::string name_;
};

}  // namespace kavrel::test
