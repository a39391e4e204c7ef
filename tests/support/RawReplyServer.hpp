#pragma once

#include "tests/support/LoopbackListener.hpp"

#include <string>
#include <thread>

namespace kavrel::test {

/// A loopback TCP server that answers every connection with fixed bytes (which need not be
/// HTTP at all) once the request's head has arrived, then closes it.
class RawReplyServer {
public:
    explicit RawReplyServer(std::string reply);
    ~RawReplyServer();
    RawReplyServer(const RawReplyServer&) = delete;
    RawReplyServer& operator=(const RawReplyServer&) = delete;

    /// "http://127.0.0.1:<port>"
    std::string baseURL() const;

private:
    void serve();

    std::string reply_;
    LoopbackListener listener_{"raw reply server", 8};
    std::thread thread_;
};

}  // namespace kavrel::test
