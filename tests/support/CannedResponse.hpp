#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kavrel::test {

/// An answer the test backend gives.
struct CannedResponse {
    int status = 200;
    std::string body;
    /// Sent as "Content-Type" when the body is not empty.
    std::string contentType = "application/json";
    /// Further answer headers (e.g. "Location").
    std::vector<std::pair<std::string, std::string>> headers;
    /// Real time to wait before answering (cut short when the backend stops).
    std::chrono::milliseconds delay{0};
    /// Hold the answer back until `TestBackend::releaseHeld()` or the backend stops: for
    /// time-outs and cancellation.
    bool hold = false;

    static CannedResponse json(int status, std::string body) {
        CannedResponse response;
        response.status = status;
        response.body = std::move(body);
        return response;
    }
    static CannedResponse text(int status, std::string body) {
        CannedResponse response = json(status, std::move(body));
        response.contentType = "text/plain; charset=utf-8";
        return response;
    }
    static CannedResponse held() {
        CannedResponse response;
        response.hold = true;
        return response;
    }
};

}  // namespace kavrel::test
