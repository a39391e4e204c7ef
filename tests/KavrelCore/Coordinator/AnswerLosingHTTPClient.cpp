/*
 * Wraps another client and, for a set number of matching requests, returns a failure in place of
 * the answer. loseNext sets the rule, send uses it up, and one mutex guards the rule and the count
 * of requests under way, so tests may call in from several threads.
 */
#include "tests/KavrelCore/Coordinator/AnswerLosingHTTPClient.hpp"

namespace kavrel::test {

AnswerLosingHTTPClient::AnswerLosingHTTPClient(std::shared_ptr<HTTPClient> inner) : inner_(std::move(inner)) {}

void AnswerLosingHTTPClient::loseNext(std::string pathEnd, int count, TransportError failure, bool reachesServer) {
    std::lock_guard guard(lock_);
    pathEnd_ = std::move(pathEnd);
    count_ = count;
    failure_ = std::move(failure);
    reachesServer_ = reachesServer;
}

int AnswerLosingHTTPClient::inFlight() const {
    std::lock_guard guard(lock_);
    return inFlight_;
}

std::expected<HTTPResponse, TransportError> AnswerLosingHTTPClient::send(const HTTPRequest& request) {
    // Counts the request for as long as send runs; the destructor takes it off again on every way
    // out.
    struct Underway {
        AnswerLosingHTTPClient& client;
        explicit Underway(AnswerLosingHTTPClient& c) : client(c) {
            std::lock_guard guard(client.lock_);
            ++client.inFlight_;
        }
        ~Underway() {
            std::lock_guard guard(client.lock_);
            --client.inFlight_;
        }
    } underway(*this);
    bool lose = false;
    bool reachesServer = true;
    TransportError failure;
    {
        // The rule is copied under the lock and the lock released before the inner send, so a slow
        // request holds up neither other requests nor inFlight().
        std::lock_guard guard(lock_);
        if (count_ > 0 && request.url.ends_with(pathEnd_)) {
            --count_;
            lose = true;
            reachesServer = reachesServer_;
            failure = failure_;
        }
    }
    if (!lose) return inner_->send(request);
    if (reachesServer) (void)inner_->send(request);
    return std::unexpected(failure);
}

}  // namespace kavrel::test
