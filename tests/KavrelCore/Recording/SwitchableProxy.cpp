/*
 * Accepts loopback connections and pairs each with a new connection to the target port, copying
 * bytes both ways until one side ends. One thread accepts, and one thread per pair relays. The
 * accept thread adds pairs to links_ under lock_; drop() joins that thread before it takes the
 * list over, so no pair can slip in during the teardown. Calls to drop() and restore() belong on
 * one thread, as they test listener_ without a lock.
 */
#include "SwitchableProxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrel::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

SwitchableProxy::SwitchableProxy(int targetPort) : targetPort_(targetPort) { listen(); }

SwitchableProxy::~SwitchableProxy() { drop(); }

std::string SwitchableProxy::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void SwitchableProxy::listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets restore() bind the same port again while connections cut by drop() may still linger in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // port_ is 0 on the first call, so the kernel picks a free port; getsockname reads it back,
    // and later calls bind that same number.
    auto address = loopback(port_);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
        throw std::runtime_error("proxy: cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("proxy: no pipe");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    acceptor_ = std::thread([this] { acceptLoop(); });
}

void SwitchableProxy::acceptLoop() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // A byte in the pipe is how drop() ends this loop: poll has no timeout, so an idle loop
        // would otherwise stay blocked and the join would hang.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto target = loopback(targetPort_);
        if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            ::close(server);
            ::close(client);
            continue;
        }
        std::lock_guard guard(lock_);
        auto& link = links_.emplace_back();
        link.client = client;
        link.server = server;
        link.pump = std::thread(&SwitchableProxy::relay, client, server);
    }
}

void SwitchableProxy::relay(int client, int server) {
    // When either side ends, end both, so the server does not wait for a next request.
    struct EndBoth {
        int a, b;
        ~EndBoth() {
            ::shutdown(a, SHUT_RDWR);
            ::shutdown(b, SHUT_RDWR);
        }
    } endBoth{client, server};
    char buffer[65536];
    while (true) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            // A hang-up sets revents too; read then returns 0 or an error, and the relay ends.
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) return;
            const int to = i == 0 ? server : client;
            for (ssize_t sent = 0; sent < got;) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE,
                // which would end the test process. After a short send the loop continues from the
                // first unsent byte.
                const ssize_t n = ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += n;
            }
        }
    }
}

void SwitchableProxy::drop() {
    if (listener_ < 0) return;
    const char stop = 1;
    (void)::write(wakeWrite_, &stop, 1);
    acceptor_.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    listener_ = wakeRead_ = wakeWrite_ = -1;
    std::list<Link> links;
    {
        std::lock_guard guard(lock_);
        links.swap(links_);
    }
    for (auto& link : links) {
        ::shutdown(link.client, SHUT_RDWR);
        ::shutdown(link.server, SHUT_RDWR);
    }
    // The relay merely shuts its sockets down. Closing them here, after the join, keeps a
    // descriptor number from being reused while the relay still holds it.
    for (auto& link : links) {
        link.pump.join();
        ::close(link.client);
        ::close(link.server);
    }
}

void SwitchableProxy::restore() {
    if (listener_ >= 0) return;
    listen();
}

}  // namespace kavrel::test
