#pragma once

#include "KavrelCore/Networking/HTTPClient.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace kavrel::test {

/// Passes every request on to a real client, except that the next requests to one address can be
/// made to lose their answer, as a connection that drops or a time-out does: the backend did its
/// work, the caller hears nothing of it. Or the request itself can be lost on the way there.
class AnswerLosingHTTPClient final : public HTTPClient {
public:
    explicit AnswerLosingHTTPClient(std::shared_ptr<HTTPClient> inner);

    /// The next `count` requests whose address ends in `pathEnd` fail with `failure`; with
    /// `reachesServer` they are carried out first, else they never arrive.
    void loseNext(std::string pathEnd, int count, TransportError failure, bool reachesServer = true);

    std::expected<HTTPResponse, TransportError> send(const HTTPRequest& request) override;

    /// Requests under way right now.
    int inFlight() const;

private:
    std::shared_ptr<HTTPClient> inner_;
    mutable std::mutex lock_;
    int inFlight_ = 0;
    std::string pathEnd_;
    int count_ = 0;
    TransportError failure_;
    bool reachesServer_ = true;
};

}  // namespace kavrel::test
