#pragma once

#include "KavrelCore/Auth/PreparedOAuthFlow.hpp"

#include <mutex>
#include <optional>

namespace kavrel {

/// One slot for a browser sign-in prepared ahead of time, shared by the sign-in controller and
/// the onboarding screens. A kept flow never runs out by itself; taking it empties the slot, so
/// its verifier is used once. Any thread may use it.
class OAuthPrepareCache {
public:
    /// Keeps the flow; an earlier one is dropped.
    void store(PreparedOAuthFlow flow);
    /// The kept flow when it is for `provider` (the slot is then emptied); nothing otherwise,
    /// and a flow for another provider stays.
    std::optional<PreparedOAuthFlow> consume(OAuthProvider provider);
    void clear();
    bool hasValue() const;

private:
    mutable std::mutex lock_;
    std::optional<PreparedOAuthFlow> cached_;
};

}  // namespace kavrel
