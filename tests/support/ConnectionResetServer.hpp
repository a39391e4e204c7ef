#pragma once

#include "tests/support/LoopbackListener.hpp"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kavrel::test {

/// A loopback HTTP/1.1 server that keeps its connections alive and answers every request with
/// 200 and a short body, except the first request to `resetPath`: that one is read whole (the
/// server has done its work) and then its connection is reset without an answer, as a server
/// or a proxy does that dies or drops an idle connection at the wrong moment. A later request
/// to that path is answered like any other, so a request sent again shows up as a second
/// arrival.
class ConnectionResetServer {
public:
    explicit ConnectionResetServer(std::string resetPath);
    ~ConnectionResetServer();
    ConnectionResetServer(const ConnectionResetServer&) = delete;
    ConnectionResetServer& operator=(const ConnectionResetServer&) = delete;

    /// "http://127.0.0.1:<port>"
    std::string baseURL() const;
    /// How many whole requests with this method and path arrived.
    int arrivals(const std::string& method, const std::string& path) const;
    int connections() const;

private:
    struct Connection;
    void serve();
    /// Handles every whole request in the connection's buffer; false when it was reset.
    bool answerRequests(Connection& connection);

    std::string resetPath_;
    bool resetDone_ = false;
    LoopbackListener listener_{"connection reset server", 16};
    mutable std::mutex lock_;
    std::map<std::pair<std::string, std::string>, int> arrivals_;
    int connections_ = 0;
    std::thread thread_;
};

}  // namespace kavrel::test
