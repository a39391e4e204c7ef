/*
 * Checks how a failed email change is sorted into an error code. One test turns each code into its
 * raw text and back; the other runs a table of status, text and reason through the classifier. A
 * listed status decides first, then the text as an exact code, then words and phrases inside it.
 * The tests share no state, so a row can be added without touching the others.
 */
#include "KavrelCore/Account/EmailChangeErrorCode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kavrel;
using enum EmailChangeErrorCode;

namespace {

struct Case {
    // An absent status leaves the decision to the text; when that is absent too, the result is
    // generic.
    std::optional<int> status;
    std::optional<std::string> text;
    std::optional<std::string> reason;
    EmailChangeErrorCode expected;
};

// The returned view points into the string passed in, so that string must outlive its use. An
// absent value stays absent, while an empty string becomes a present, empty view.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

TEST(EmailChangeErrorCode, RawValuesRoundTripAndOnlyExactTextsMakeACode) {
    // The list is written out by hand, so a new code is covered only once it is added here.
    for (const auto code : {invalidEmail, sameEmail, emailInUse, expired, reauthPassword, reauthOAuth, wrongPassword,
                            rateLimited, unauthorized, generic}) {
        EXPECT_EQ(emailChangeErrorCodeFromRaw(rawValue(code)), code);
    }
    EXPECT_EQ(rawValue(reauthPassword), "reauth_password");
    // Reading a raw value neither folds case nor trims, unlike the classifier, which lower-cases
    // its text first.
    EXPECT_EQ(emailChangeErrorCodeFromRaw("Same_Email"), std::nullopt);
    EXPECT_EQ(emailChangeErrorCodeFromRaw(" same_email"), std::nullopt);
}

TEST(EmailChangeErrorCode, ClassifiesByStatusThenExactCodeThenPhrases) {
    // Order settles rows that fit several codes: 409 with same_email gives emailInUse, while 400
    // with SAME_EMAIL goes on to the text and gives sameEmail. The reason is compared exactly, so
    // OAuth does not count as oauth.
    const Case cases[] = {
        // A listed status wins over the text.
        {409, "same_email", {}, emailInUse},
        {401, {}, {}, unauthorized},
        {403, "rate", {}, unauthorized},
        {410, {}, {}, expired},
        {429, {}, {}, rateLimited},
        // Other statuses go on to the text, lower-cased before the exact match.
        {400, "SAME_EMAIL", {}, sameEmail},
        {400, "rate_limited", {}, rateLimited},
        {500, {}, {}, generic},
        {{}, {}, {}, generic},
        {{}, "", {}, generic},
        // Words and phrases.
        {{}, "This address is already In Use.", {}, emailInUse},
        {{}, "error: email_exists", {}, emailInUse},
        {{}, "De link is verlopen", {}, expired},
        {{}, "Token expired", {}, expired},
        {{}, "WACHTWOORD ONJUIST!", {}, wrongPassword},
        {{}, "reauth required", std::string("oauth"), reauthOAuth},
        {{}, "reauth required", std::string("OAuth"), reauthPassword},
        {{}, "reauth required", {}, reauthPassword},
        {{}, "Email rate limit exceeded", {}, rateLimited},
        {{}, "over_email_send_rate_limit", {}, rateLimited},
        {{}, "Invalid session", {}, unauthorized},
        // Earlier steps win: rate before unauthorized.
        {{}, "rate: unauthorized", {}, rateLimited},
        // "rate" and "in use" must stand alone: inside longer words they are no match.
        {{}, "could not generate link", {}, generic},
        {{}, "moderate load", {}, generic},
        {{}, "sent within usedays", {}, generic},
        // Every other phrase is found inside longer words too.
        {{}, "Reauthentication required", {}, reauthPassword},
        {{}, "please reauthenticate", {}, reauthPassword},
        {{}, "please reauthenticate", std::string("oauth"), reauthOAuth},
        {{}, "link_expired_at", {}, expired},
        {{}, "trusted_email_existsx", {}, emailInUse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyEmailChangeError(c.status, view(c.text), view(c.reason)), c.expected)
            << "status " << c.status.value_or(-1) << " text '" << c.text.value_or("<none>") << "' reason '"
            << c.reason.value_or("<none>") << "'";
    }
}
