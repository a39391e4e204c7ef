/*
 * Hands out two scripted tokens and counts the requests for each. One lock covers tokens and
 * counters, so a test can change an answer while other threads ask.
 */
#include "tests/support/StubAccessTokenProvider.hpp"

namespace kavrel::test {

StubAccessTokenProvider::StubAccessTokenProvider(std::optional<std::string> current,
                                                 std::optional<std::string> refreshed)
    : current_(std::move(current)), refreshed_(std::move(refreshed)) {}

void StubAccessTokenProvider::setCurrent(std::optional<std::string> token) {
    std::lock_guard guard(lock_);
    current_ = std::move(token);
}

void StubAccessTokenProvider::setRefreshed(std::optional<std::string> token) {
    std::lock_guard guard(lock_);
    refreshed_ = std::move(token);
}

std::optional<std::string> StubAccessTokenProvider::currentAccessToken() {
    std::lock_guard guard(lock_);
    ++currentCalls_;
    return current_;
}

// Counts the call even when the answer is nullopt, and leaves current_ alone: a test that wants
// the refreshed token to become the current one calls setCurrent itself.
std::optional<std::string> StubAccessTokenProvider::refreshedAccessToken() {
    std::lock_guard guard(lock_);
    ++refreshCalls_;
    return refreshed_;
}

int StubAccessTokenProvider::currentCalls() const {
    std::lock_guard guard(lock_);
    return currentCalls_;
}

int StubAccessTokenProvider::refreshCalls() const {
    std::lock_guard guard(lock_);
    return refreshCalls_;
}

}  // namespace kavrel::test
