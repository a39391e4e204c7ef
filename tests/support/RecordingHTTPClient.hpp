#pragma once

#include "KavrelCore/Networking/HTTPClient.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace kavrel::test {

/// Passes every request on to a real client and keeps a copy, so a test can read what the
/// wire does not show (the time-out, the cache flag).
class RecordingHTTPClient final : public HTTPClient {
public:
    explicit RecordingHTTPClient(std::shared_ptr<HTTPClient> inner);

    std::expected<HTTPResponse, TransportError> send(const HTTPRequest& request) override;

    std::vector<HTTPRequest> requests() const;

private:
    std::shared_ptr<HTTPClient> inner_;
    mutable std::mutex lock_;
    std::vector<HTTPRequest> requests_;
};

}  // namespace kavrel::test
