#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The identity providers of the browser sign-in. Travels as its raw value.
enum class OAuthProvider { google, microsoft, sso };

inline constexpr std::array<OAuthProvider, 3> allOAuthProviders{OAuthProvider::google, OAuthProvider::microsoft,
                                                                OAuthProvider::sso};

/// "google", "microsoft", "sso".
std::string_view rawValue(OAuthProvider provider);
/// "Google", "Microsoft", "SSO".
std::string_view displayName(OAuthProvider provider);
/// Exact match of a raw value; nothing for any other text.
std::optional<OAuthProvider> oauthProviderFromRawValue(std::string_view text);

void to_json(nlohmann::json& json, OAuthProvider provider);
/// Throws CoreJSON::DecodingError for a text that is no raw value.
void from_json(const nlohmann::json& json, OAuthProvider& provider);

}  // namespace kavrel
