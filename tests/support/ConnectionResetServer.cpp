/*
 * One background thread serves all connections with poll(), collecting bytes per connection until
 * a whole request is there, then counting it and either answering or resetting. The counters are
 * shared with the test's threads and guarded by `lock_`; the connections themselves belong to the
 * serving thread alone. The destructor ends that thread through the listener's wake-up pipe.
 */
#include "tests/support/ConnectionResetServer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <vector>

namespace kavrel::test {

struct ConnectionResetServer::Connection {
    int fd = -1;
    std::string received;
};

namespace {

// The Content-Length of a request head; 0 when there is none.
std::size_t announcedLength(const std::string& head) {
    // Header names may come in any case, so the search runs on a lower-case copy.
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of "\r\ncontent-length:"; stoul skips the space after it and stops at the
    // line end.
    return static_cast<std::size_t>(std::stoul(lower.substr(at + 17)));
}

void resetAndClose(int fd) {
    // A zero linger time makes close() send a reset instead of an orderly end.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

}  // namespace

ConnectionResetServer::ConnectionResetServer(std::string resetPath) : resetPath_(std::move(resetPath)) {
    thread_ = std::thread([this] { serve(); });
}

ConnectionResetServer::~ConnectionResetServer() {
    // poll() waits without a time limit, so the wake-up must come before the join or the join
    // could block forever.
    listener_.wake();
    thread_.join();
}

std::string ConnectionResetServer::baseURL() const { return listener_.baseURL(); }

int ConnectionResetServer::arrivals(const std::string& method, const std::string& path) const {
    std::lock_guard guard(lock_);
    const auto found = arrivals_.find({method, path});
    return found == arrivals_.end() ? 0 : found->second;
}

int ConnectionResetServer::connections() const {
    std::lock_guard guard(lock_);
    return connections_;
}

bool ConnectionResetServer::answerRequests(Connection& connection) {
    // Loops because one read may bring several requests; a partial one stays in the buffer for the
    // next read.
    while (true) {
        const auto headEnd = connection.received.find("\r\n\r\n");
        if (headEnd == std::string::npos) return true;
        const std::string head = connection.received.substr(0, headEnd + 2);
        // With the blank line found at 60 and a Content-Length of 5, the request takes 60 + 4 + 5
        // = 69 bytes.
        const std::size_t total = headEnd + 4 + announcedLength(head);
        if (connection.received.size() < total) return true;
        const auto firstSpace = head.find(' ');
        const auto secondSpace = head.find(' ', firstSpace + 1);
        const std::string method = head.substr(0, firstSpace);
        const std::string path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        connection.received.erase(0, total);
        bool reset = false;
        {
            std::lock_guard guard(lock_);
            // Counted before the answer goes out, so a client that has its answer already finds
            // its request in arrivals().
            ++arrivals_[{method, path}];
            if (path == resetPath_ && !resetDone_) reset = resetDone_ = true;
        }
        if (reset) {
            resetAndClose(connection.fd);
            // The descriptor is closed by now; false makes serve() drop the entry without closing
            // it again.
            return false;
        }
        static const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\n{}";
        (void)!::send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
}

void ConnectionResetServer::serve() {
    std::list<Connection> open;
    while (true) {
        // Entry 0 is the wake-up pipe, entry 1 the listener, and entries from 2 on follow the
        // order of `open`.
        std::vector<pollfd> waits{{listener_.wakeDescriptor(), POLLIN, 0}, {listener_.socket(), POLLIN, 0}};
        for (const auto& connection : open) waits.push_back({connection.fd, POLLIN, 0});
        if (::poll(waits.data(), waits.size(), -1) < 0) continue;
        if (waits[0].revents != 0) break;
        if (waits[1].revents != 0) {
            const int fd = ::accept4(listener_.socket(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                open.push_back({fd, {}});
                std::lock_guard guard(lock_);
                ++connections_;
            }
        }
        std::size_t index = 2;
        // A connection accepted in this round has no entry in `waits` yet: with two open before,
        // `waits` has 4 entries, and the third connection would be index 4, so the loop stops
        // there. The index also advances when a connection is erased, which keeps the later ones
        // matched to their entries.
        for (auto it = open.begin(); it != open.end() && index < waits.size(); ++index) {
            if (waits[index].revents == 0) {
                ++it;
                continue;
            }
            char buffer[16384];
            const ssize_t count = ::read(it->fd, buffer, sizeof buffer);
            // Zero means the client closed its side and a negative count is an error; both end the
            // connection.
            bool keep = count > 0;
            if (keep) {
                it->received.append(buffer, static_cast<std::size_t>(count));
                keep = answerRequests(*it);  // closes the connection itself when it resets it
            } else {
                ::close(it->fd);
            }
            it = keep ? std::next(it) : open.erase(it);
        }
    }
    for (const auto& connection : open) ::close(connection.fd);
}

}  // namespace kavrel::test
