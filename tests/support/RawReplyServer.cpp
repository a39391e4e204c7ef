#include "tests/support/RawReplyServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace kavrel::test {

RawReplyServer::RawReplyServer(std::string reply) : reply_(std::move(reply)) {
    std::signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int pipeEnds[2];
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("raw reply server: cannot listen on 127.0.0.1");
    }
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RawReplyServer::~RawReplyServer() {
    const char stop = 's';
    (void)!::write(wakeWrite_, &stop, 1);
    thread_.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string RawReplyServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawReplyServer::serve() {
    while (true) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents != 0) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::string received;
        char buffer[4096];
        while (received.find("\r\n\r\n") == std::string::npos) {
            pollfd reading[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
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
