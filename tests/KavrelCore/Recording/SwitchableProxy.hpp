#pragma once

#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace kavrel::test {

/// A loopback TCP relay in front of a server, which a test can take down and bring back on the
/// same port: while down, connections are refused and open ones are cut, as when the network
/// or the server goes away.
class SwitchableProxy {
public:
    explicit SwitchableProxy(int targetPort);
    ~SwitchableProxy();
    SwitchableProxy(const SwitchableProxy&) = delete;
    SwitchableProxy& operator=(const SwitchableProxy&) = delete;

    /// "http://127.0.0.1:<port>"
    std::string baseURL() const;
    /// Stops listening and cuts every open connection.
    void drop();
    /// Listens again on the same port.
    void restore();

private:
    struct Link {
        int client = -1;
        int server = -1;
        std::thread pump;
    };

    void listen();
    void acceptLoop();
    static void relay(int client, int server);

    int targetPort_;
    int port_ = 0;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread acceptor_;
    std::mutex lock_;
    std::list<Link> links_;
};

}  // namespace kavrel::test
