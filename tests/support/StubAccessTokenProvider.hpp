/*
 * Lets a test decide what code asking for a token gets: the current and the refreshed token are
 * set and returned independently of each other.
 */
#pragma once

#include "KavrelCore/Networking/AccessTokenProvider.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace kavrel::test {

/// A token provider whose answers a test sets, counting how often each is asked.
class StubAccessTokenProvider final : public AccessTokenProvider {
public:
    // Without arguments both tokens are nullopt, so neither request yields a token until one is
    // set.
    explicit StubAccessTokenProvider(std::optional<std::string> current = std::nullopt,
                                     std::optional<std::string> refreshed = std::nullopt);

    void setCurrent(std::optional<std::string> token);
    void setRefreshed(std::optional<std::string> token);

    std::optional<std::string> currentAccessToken() override;
    std::optional<std::string> refreshedAccessToken() override;

    int currentCalls() const;
    int refreshCalls() const;

private:
    // Mutable because the const counter getters lock it too.
    mutable std::mutex lock_;
    std::optional<std::string> current_;
    std::optional<std::string> refreshed_;
    int currentCalls_ = 0;
    int refreshCalls_ = 0;
};

}  // namespace kavrel::test
