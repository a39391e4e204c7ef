#pragma once

#include <optional>
#include <string>

namespace kavrel {

/// Where the backend clients get the signed-in user's access token. Both calls block (call them
/// from a worker thread), never fail, and may be made from many threads at once.
class AccessTokenProvider {
public:
    virtual ~AccessTokenProvider() = default;

    /// The current access token, or none when nobody is signed in.
    virtual std::optional<std::string> currentAccessToken() = 0;

    /// A newly refreshed token, or none when none can be had. Asked only after a 401 answer.
    /// A provider that cannot refresh keeps this default, which answers none at once.
    virtual std::optional<std::string> refreshedAccessToken() { return std::nullopt; }

    /// True once the backend has refused to refresh the session: no token will come until the
    /// user signs in again, so retrying is pointless. A provider that cannot tell answers false.
    virtual bool isSessionExpired() const { return false; }
};

}  // namespace kavrel
