/*
 * Converts the browser sign-in's failure codes between the enum and the text that travels in JSON.
 * The switch in rawValue holds the texts, and the reverse lookup compares against it instead of
 * keeping a second table, so both directions agree. Two readers build on that lookup: the lenient
 * one turns missing or unfamiliar text into unknown, the JSON one throws.
 */
#include "KavrelCore/Auth/OAuthErrorCode.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

std::string_view rawValue(OAuthErrorCode code) {
    switch (code) {
    case OAuthErrorCode::codeInvalidOrConsumed: return "code_invalid_or_consumed";
    case OAuthErrorCode::invalidState: return "invalid_state";
    case OAuthErrorCode::emailNotVerified: return "email_not_verified";
    case OAuthErrorCode::accountExistsOtherProvider: return "account_exists_other_provider";
    case OAuthErrorCode::inviteEmailMismatch: return "invite_email_mismatch";
    case OAuthErrorCode::linkTokenExpired: return "link_token_expired";
    case OAuthErrorCode::accountLinkLegacyFlow: return "account_link_legacy_flow";
    case OAuthErrorCode::stateInvalidOrExpired: return "state_invalid_or_expired";
    case OAuthErrorCode::oauthFailed: return "oauth_failed";
    case OAuthErrorCode::consumeFailed: return "consume_failed";
    case OAuthErrorCode::sessionDataMissing: return "session_data_missing";
    case OAuthErrorCode::sessionBuildFailed: return "session_build_failed";
    case OAuthErrorCode::unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

std::optional<OAuthErrorCode> oauthErrorCodeFromRawValue(std::string_view text) {
    // A new code must also join allOAuthErrorCodes, or it could be written but not read back.
    for (OAuthErrorCode code : allOAuthErrorCodes) {
        if (rawValue(code) == text) {
            return code;
        }
    }
    return std::nullopt;
}

OAuthErrorCode oauthErrorCodeFromRaw(const std::optional<std::string>& text) {
    if (!text) {
        return OAuthErrorCode::unknown;
    }
    return oauthErrorCodeFromRawValue(*text).value_or(OAuthErrorCode::unknown);
}

void to_json(nlohmann::json& json, OAuthErrorCode code) { json = std::string(rawValue(code)); }

void from_json(const nlohmann::json& json, OAuthErrorCode& code) {
    // A JSON value that is not a string throws the library's own type error here, before the
    // lookup.
    const auto text = json.get<std::string>();
    const auto found = oauthErrorCodeFromRawValue(text);
    if (!found) {
        throw CoreJSON::DecodingError("Unknown OAuth error code: " + text);
    }
    code = *found;
}

}  // namespace kavrel
