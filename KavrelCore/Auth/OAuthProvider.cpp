/*
 * Maps the identity providers to their wire text and their display name, and reads the wire text
 * back. The lookup compares against rawValue, so a provider needs its text in one place only, plus
 * an entry in allOAuthProviders to be found.
 */
#include "KavrelCore/Auth/OAuthProvider.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

std::string_view rawValue(OAuthProvider provider) {
    switch (provider) {
    case OAuthProvider::google: return "google";
    case OAuthProvider::microsoft: return "microsoft";
    case OAuthProvider::sso: return "sso";
    }
    // Only a value outside the enumerators gets here.
    return "google";
}

std::string_view displayName(OAuthProvider provider) {
    switch (provider) {
    case OAuthProvider::google: return "Google";
    case OAuthProvider::microsoft: return "Microsoft";
    case OAuthProvider::sso: return "SSO";
    }
    return "Google";
}

std::optional<OAuthProvider> oauthProviderFromRawValue(std::string_view text) {
    for (OAuthProvider provider : allOAuthProviders) {
        if (rawValue(provider) == text) {
            return provider;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, OAuthProvider provider) { json = std::string(rawValue(provider)); }

void from_json(const nlohmann::json& json, OAuthProvider& provider) {
    // Throws the library's type error when the value is not a string; provider is assigned only
    // after a successful lookup.
    const auto text = json.get<std::string>();
    const auto found = oauthProviderFromRawValue(text);
    if (!found) {
        throw CoreJSON::DecodingError("Unknown OAuth provider: " + text);
    }
    provider = *found;
}

}  // namespace kavrel
