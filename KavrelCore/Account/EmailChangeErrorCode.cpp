/*
 * Turns the different ways a backend reports a failed address change into one
 * EmailChangeErrorCode, and maps codes to and from their raw strings. A single table serves both
 * directions, and the classifier uses it too for its exact match. The classifier goes from the
 * strongest evidence to the weakest: HTTP status, exact code, then phrases; the first match
 * returns. No state is kept, and input that matches nothing ends as `generic`.
 */
#include "KavrelCore/Account/EmailChangeErrorCode.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"

#include <array>
#include <string>
#include <utility>

namespace kavrel {

namespace {

// Both lookups scan this table, so a new enumerator needs a row here and a larger array size.
// Without a row, rawValue() answers "generic" for it and its raw text is not recognised.
constexpr std::array<std::pair<EmailChangeErrorCode, std::string_view>, 10> emailChangeErrorRawValues{{
    {EmailChangeErrorCode::invalidEmail, "invalid_email"},
    {EmailChangeErrorCode::sameEmail, "same_email"},
    {EmailChangeErrorCode::emailInUse, "email_in_use"},
    {EmailChangeErrorCode::expired, "expired"},
    {EmailChangeErrorCode::reauthPassword, "reauth_password"},
    {EmailChangeErrorCode::reauthOAuth, "reauth_oauth"},
    {EmailChangeErrorCode::wrongPassword, "wrong_password"},
    {EmailChangeErrorCode::rateLimited, "rate_limited"},
    {EmailChangeErrorCode::unauthorized, "unauthorized"},
    {EmailChangeErrorCode::generic, "generic"},
}};

// Letters and digits make words; any byte of a multi-byte character counts as a letter, so
// accented words stay whole. Underscores, blanks and punctuation separate words, which lets
// "over_email_send_rate_limit" still say "rate".
bool isWordByte(char c) {
    // Plain char may be signed: without the cast, the byte 0xC3 could read as a negative number
    // and fail the 0x80 test.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// True when `phrase` occurs in `text` with no word character right before or after it.
bool containsWholeWords(std::string_view text, std::string_view phrase) {
    // An occurrence inside a longer word does not end the search. In "generate rate" the "rate" at
    // 4 follows an 'e' and is passed over; the one at 9 follows a blank and ends the text, so it
    // counts.
    for (auto pos = text.find(phrase); pos != std::string_view::npos; pos = text.find(phrase, pos + 1)) {
        const bool startsWord = pos == 0 || !isWordByte(text[pos - 1]);
        const auto end = pos + phrase.size();
        const bool endsWord = end == text.size() || !isWordByte(text[end]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

}  // namespace

std::string_view rawValue(EmailChangeErrorCode code) {
    for (const auto& [candidate, raw] : emailChangeErrorRawValues) {
        if (candidate == code) return raw;
    }
    return "generic";
}

std::optional<EmailChangeErrorCode> emailChangeErrorCodeFromRaw(std::string_view raw) {
    for (const auto& [code, candidate] : emailChangeErrorRawValues) {
        if (candidate == raw) return code;
    }
    return std::nullopt;
}

EmailChangeErrorCode classifyEmailChangeError(std::optional<int> httpStatus, std::optional<std::string_view> errorText,
                                              std::optional<std::string_view> reason) {
    // A listed status wins over the text: "same_email" sent with 409 gives emailInUse. Any other
    // status, such as 400, leaves the decision to the text.
    if (httpStatus) {
        switch (*httpStatus) {
            case 401:
            case 403: return EmailChangeErrorCode::unauthorized;
            case 409: return EmailChangeErrorCode::emailInUse;
            case 410: return EmailChangeErrorCode::expired;
            case 429: return EmailChangeErrorCode::rateLimited;
            default: break;
        }
    }

    // Lower-casing first makes the exact lookup and the phrase search below ignore case.
    const std::string text = UnicodeText::lowercased(errorText.value_or(""));
    if (const auto exact = emailChangeErrorCodeFromRaw(text)) {
        return *exact;
    }

    using enum EmailChangeErrorCode;
    const auto has = [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; };
    // Short phrases that occur inside unrelated words ("generate", "domain user") must stand alone.
    const auto hasWords = [&](std::string_view phrase) { return containsWholeWords(text, phrase); };
    // The order decides when several phrases occur: "unauthorized: link expired" gives `expired`,
    // because that test runs before the one for "unauthorized".
    if (has("email_exists") || hasWords("in use")) return emailInUse;
    if (has("same_email")) return sameEmail;
    if (has("invalid_email")) return invalidEmail;
    if (has("expired") || has("verlopen")) return expired;
    if (has("wachtwoord onjuist") || has("wrong_password")) return wrongPassword;
    // The exact codes "reauth_password" and "reauth_oauth" have already returned above; this is
    // for longer texts. `reason` is compared as it came, so "OAuth" or no reason at all gives
    // reauthPassword.
    if (has("reauth")) return reason && *reason == "oauth" ? reauthOAuth : reauthPassword;
    if (hasWords("rate")) return rateLimited;
    if (has("unauthorized") || has("invalid session")) return unauthorized;
    return generic;
}

}  // namespace kavrel
