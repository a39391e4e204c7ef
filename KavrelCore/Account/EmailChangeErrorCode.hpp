#pragma once

#include <optional>
#include <string_view>

namespace kavrel {

/// Why a change of sign-in address failed; the raw values are the backend's codes.
enum class EmailChangeErrorCode {
    invalidEmail,
    sameEmail,
    emailInUse,
    expired,
    reauthPassword,
    reauthOAuth,
    wrongPassword,
    rateLimited,
    unauthorized,
    generic,
};

/// "invalid_email", "same_email", … "generic".
std::string_view rawValue(EmailChangeErrorCode code);

/// The code whose raw value is exactly `raw`; none for any other text.
std::optional<EmailChangeErrorCode> emailChangeErrorCodeFromRaw(std::string_view raw);

/// Classifies a backend failure. A listed HTTP status decides first (401/403, 409, 410, 429);
/// then the lower-cased error text when it is exactly one of the codes; then known words and
/// phrases found as whole words in the text (so "generate" does not count as "rate"); else
/// `generic`. `reason` only tells a password re-authentication from a browser one ("oauth").
EmailChangeErrorCode classifyEmailChangeError(std::optional<int> httpStatus, std::optional<std::string_view> errorText,
                                              std::optional<std::string_view> reason);

}  // namespace kavrel
