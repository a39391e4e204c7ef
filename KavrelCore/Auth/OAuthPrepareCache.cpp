/*
 * Keeps at most one prepared flow behind a mutex, so that checking the provider and taking the
 * flow are one step.
 */
#include "KavrelCore/Auth/OAuthPrepareCache.hpp"

#include <utility>

namespace kavrel {

void OAuthPrepareCache::store(PreparedOAuthFlow flow) {
    std::lock_guard guard(lock_);
    cached_ = std::move(flow);
}

std::optional<PreparedOAuthFlow> OAuthPrepareCache::consume(OAuthProvider provider) {
    std::lock_guard guard(lock_);
    if (!cached_ || cached_->provider != provider) {
        return std::nullopt;
    }
    // Moving from an optional leaves it engaged; the exchange is what empties the slot.
    return std::exchange(cached_, std::nullopt);
}

void OAuthPrepareCache::clear() {
    std::lock_guard guard(lock_);
    cached_.reset();
}

bool OAuthPrepareCache::hasValue() const {
    // The answer may be outdated once the lock is released; only consume settles who gets the
    // flow.
    std::lock_guard guard(lock_);
    return cached_.has_value();
}

}  // namespace kavrel
