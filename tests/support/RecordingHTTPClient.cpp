/*
 * Copies each request under a lock, then forwards it and returns the inner client's answer
 * unchanged.
 */
#include "tests/support/RecordingHTTPClient.hpp"

namespace kavrel::test {

RecordingHTTPClient::RecordingHTTPClient(std::shared_ptr<HTTPClient> inner) : inner_(std::move(inner)) {}

std::expected<HTTPResponse, TransportError> RecordingHTTPClient::send(const HTTPRequest& request) {
    {
        // Released before the inner send, so a slow request blocks neither requests() nor other
        // sends.
        std::lock_guard guard(lock_);
        requests_.push_back(request);
    }
    return inner_->send(request);
}

std::vector<HTTPRequest> RecordingHTTPClient::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

}  // namespace kavrel::test
