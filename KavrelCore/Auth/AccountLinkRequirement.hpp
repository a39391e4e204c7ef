#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <optional>
#include <string>

namespace kavrel {

/// What the backend asks for when a browser sign-in meets an address that already has an
/// account with another sign-in method. The providers are the backend's own names ("google",
/// "password", "email", …), not `OAuthProvider`: some methods have no browser sign-in.
struct AccountLinkRequirement {
    /// The one-time token that confirms the link.
    std::string linkToken;
    std::string existingProvider;
    std::optional<std::string> newProvider;
    std::string email;
    std::optional<Date> expiresAt;

    bool operator==(const AccountLinkRequirement&) const = default;
};

}  // namespace kavrel
