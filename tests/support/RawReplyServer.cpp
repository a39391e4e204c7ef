/*
 * Answers loopback connections one at a time, on a single background thread, with the same bytes.
 * The constructor starts that thread and the destructor ends it, so both polls in serve also watch
 * the listener's wake descriptor.
 */
#include "tests/support/RawReplyServer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


namespace kavrel::test {

RawReplyServer::RawReplyServer(std::string reply) : reply_(std::move(reply)) {
    thread_ = std::thread([this] { serve(); });
}

RawReplyServer::~RawReplyServer() {
    // Woken before the join, since the outer poll has no time-out.
    listener_.wake();
    thread_.join();
}

std::string RawReplyServer::baseURL() const { return listener_.baseURL(); }

void RawReplyServer::serve() {
    while (true) {
        pollfd waits[2] = {{listener_.socket(), POLLIN, 0}, {listener_.wakeDescriptor(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents != 0) return;
        const int connection = ::accept4(listener_.socket(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::string received;
        char buffer[4096];
        // One read may bring only part of the head. Five seconds of silence, end of input or a
        // wake-up also leaves the loop, and the reply is still sent.
        while (received.find("\r\n\r\n") == std::string::npos) {
            pollfd reading[2] = {{connection, POLLIN, 0}, {listener_.wakeDescriptor(), POLLIN, 0}};
            if (::poll(reading, 2, 5000) <= 0 || reading[1].revents != 0) break;
            const ssize_t count = ::read(connection, buffer, sizeof(buffer));
            if (count <= 0) break;
            received.append(buffer, static_cast<std::size_t>(count));
        }
        (void)!::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }
}

}  // namespace kavrel::test
