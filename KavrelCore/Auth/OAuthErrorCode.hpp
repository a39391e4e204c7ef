#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The failure codes of the backend's browser sign-in. Travels as its raw value.
enum class OAuthErrorCode {
    codeInvalidOrConsumed,
    invalidState,
    emailNotVerified,
    accountExistsOtherProvider,
    inviteEmailMismatch,
    linkTokenExpired,
    accountLinkLegacyFlow,
    stateInvalidOrExpired,
    oauthFailed,
    consumeFailed,
    sessionDataMissing,
    sessionBuildFailed,
    unknown,
};

inline constexpr std::array<OAuthErrorCode, 13> allOAuthErrorCodes{
    OAuthErrorCode::codeInvalidOrConsumed, OAuthErrorCode::invalidState,
    OAuthErrorCode::emailNotVerified,      OAuthErrorCode::accountExistsOtherProvider,
    OAuthErrorCode::inviteEmailMismatch,   OAuthErrorCode::linkTokenExpired,
    OAuthErrorCode::accountLinkLegacyFlow, OAuthErrorCode::stateInvalidOrExpired,
    OAuthErrorCode::oauthFailed,           OAuthErrorCode::consumeFailed,
    OAuthErrorCode::sessionDataMissing,    OAuthErrorCode::sessionBuildFailed,
    OAuthErrorCode::unknown,
};

/// "code_invalid_or_consumed", "invalid_state", … "unknown".
std::string_view rawValue(OAuthErrorCode code);
/// Exact match of a raw value; nothing for any other text.
std::optional<OAuthErrorCode> oauthErrorCodeFromRawValue(std::string_view text);
/// How backend answers are read: no text, or one that is no raw value, gives `unknown`.
OAuthErrorCode oauthErrorCodeFromRaw(const std::optional<std::string>& text);

void to_json(nlohmann::json& json, OAuthErrorCode code);
/// Goes through the raw value alone: an unknown text throws CoreJSON::DecodingError.
void from_json(const nlohmann::json& json, OAuthErrorCode& code);

}  // namespace kavrel
