#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

namespace kavrel::test {

/// The listening side of a small test server on 127.0.0.1 (a port the system picks), with a
/// wake-up pipe that tells the server's thread to end.
class LoopbackListener {
public:
    /// `server` names the server in the error thrown when it cannot listen.
    explicit LoopbackListener(const std::string& server, int backlog = 16) {
        std::signal(SIGPIPE, SIG_IGN);
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        int pipeEnds[2];
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(socket_, backlog) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            if (socket_ >= 0) ::close(socket_);
            throw std::runtime_error(server + ": cannot listen on 127.0.0.1");
        }
        wakeRead_ = pipeEnds[0];
        wakeWrite_ = pipeEnds[1];
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        ::close(socket_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    /// The listening socket, to poll and accept on.
    int socket() const { return socket_; }
    /// Readable once `wake()` was called.
    int wakeDescriptor() const { return wakeRead_; }
    void wake() {
        const char stop = 's';
        (void)!::write(wakeWrite_, &stop, 1);
    }
    /// "http://127.0.0.1:<port>"
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int socket_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
};

}  // namespace kavrel::test
