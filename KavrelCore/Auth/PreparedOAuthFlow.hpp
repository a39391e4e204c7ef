#pragma once

#include "KavrelCore/Auth/OAuthProvider.hpp"

#include <string>

namespace kavrel {

/// A browser sign-in ready to open: the address to show in the browser and the PKCE verifier
/// to keep until the code comes back (never sent before the exchange).
struct PreparedOAuthFlow {
    OAuthProvider provider = OAuthProvider::google;
    std::string authorizeURL;
    std::string codeVerifier;

    bool operator==(const PreparedOAuthFlow&) const = default;
};

}  // namespace kavrel
