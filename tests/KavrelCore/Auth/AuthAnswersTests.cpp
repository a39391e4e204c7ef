/*
 * Checks the parsers that turn server answers into sign-in results: a token answer into a session,
 * an OAuth exchange answer into one of several outcomes, and an account link confirmation into
 * success or error. The token parser rejects an answer with missing tokens or mistyped members,
 * while the other two always return a value, with an error value for what they cannot read. Time
 * and backend address are passed in, so expiry and redirect rules can be checked exactly. Most
 * tests are tables of bodies with their expected results.
 */
#include "KavrelCore/Auth/AccountLinkConfirmAnswer.hpp"
#include "KavrelCore/Auth/OAuthExchangeAnswer.hpp"
#include "KavrelCore/Auth/TokenAnswer.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kavrel;

namespace {

// Both constants are the same moment, once as a Date and once as seconds; change them together,
// since expected expiries are computed from the second.
const Date now = Date{} + std::chrono::seconds(1'700'000'000);
const double nowSeconds = 1'700'000'000;
// The backend address decides whether a plain http redirect to this computer is accepted: refused
// with this one, followed with the local one.
const std::string productBackend = "https://abc.supabase.co";
const std::string localBackend = "http://127.0.0.1:54321";

using Outcome = OAuthOutcome;
using Confirm = AccountLinkConfirmResult;

// Builds an expected error outcome. Message and provider default to absent, so a table row that
// leaves them out also requires that the parser reported none.
Outcome errorOf(OAuthErrorCode code, std::optional<std::string> message = std::nullopt,
                std::optional<std::string> provider = std::nullopt) {
    return Outcome{Outcome::Error{code, std::move(message), std::move(provider)}};
}

}  // namespace

TEST(TokenAnswer, TakesTheExpiryFromExpiresAtElseFromNowPlusExpiresIn) {
    struct Case {
        const char* body;
        double expiresAt;
    };
    // An expires_at is taken as it stands: 1800000000 wins although expires_in is 5. Otherwise
    // expires_in is added to now, so 60 gives 1700000060, and with neither the lifetime is 3600
    // seconds. A null counts as absent.
    for (const Case& c : {
             Case{R"({"access_token":"a","refresh_token":"r","expires_in":3600})", nowSeconds + 3600},
             Case{R"({"access_token":"a","refresh_token":"r","expires_in":60})", nowSeconds + 60},
             Case{R"({"access_token":"a","refresh_token":"r"})", nowSeconds + 3600},
             Case{R"({"access_token":"a","refresh_token":"r","expires_at":null,"expires_in":null})", nowSeconds + 3600},
             Case{R"({"access_token":"a","refresh_token":"r","expires_at":1800000000,"expires_in":5})", 1'800'000'000},
             Case{R"({"access_token":"a","refresh_token":"r","expires_at":1800000000.25})", 1'800'000'000.25},
         }) {
        const auto session = sessionFromTokenAnswer(c.body, now);
        ASSERT_TRUE(session) << c.body << ": " << session.error();
        // Exact comparison of doubles works here because whole seconds and the .25 fraction are
        // represented without rounding.
        EXPECT_EQ(session->expiresAt, c.expiresAt) << c.body;
    }
}

TEST(TokenAnswer, ReadsTheUserAndLeavesOutWhatIsMissing) {
    // Members the parser has no use for, such as role and x, are ignored. The work profile is
    // taken from inside user_metadata.
    const auto full = sessionFromTokenAnswer(
        R"({"access_token":"a","refresh_token":"r","user":{"id":"u1","email":"ada@example.com",
            "created_at":"2024-05-01T10:00:00.123456Z","user_metadata":{"work_profile":"zorg","x":1},"role":"x"}})",
        now);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->user, (AuthUser{"u1", "ada@example.com", "zorg", CoreJSON::parseDate("2024-05-01T10:00:00.123456Z")}));

    const auto plainDate = sessionFromTokenAnswer(
        R"({"access_token":"a","refresh_token":"r","user":{"id":"u1","created_at":"2024-05-01T10:00:00Z"}})", now);
    ASSERT_TRUE(plainDate);
    EXPECT_EQ(plainDate->user.createdAt, CoreJSON::parseDate("2024-05-01T10:00:00Z"));
    // A missing email becomes an empty string because the member is not optional, while a missing
    // date is nullopt.
    EXPECT_EQ(plainDate->user.email, "");

    // An unreadable date text is dropped and the session still stands; a mistyped id, in the next
    // test, is not forgiven.
    const auto noDate = sessionFromTokenAnswer(
        R"({"access_token":"a","refresh_token":"r","user":{"id":"u1","created_at":"gisteren"}})", now);
    ASSERT_TRUE(noDate);
    EXPECT_EQ(noDate->user.createdAt, std::nullopt);

    const auto noUser = sessionFromTokenAnswer(R"({"access_token":"a","refresh_token":"r"})", now);
    ASSERT_TRUE(noUser);
    // Tokens alone are enough for a session; the user is then a default one without an id.
    EXPECT_EQ(noUser->user, AuthUser{});
}

TEST(TokenAnswer, AMissingTokenOrAMistypedMemberMakesItUnreadable) {
    // Null is treated as absent, but another wrong type fails the whole answer: the text "3600" is
    // not converted to a number, and a user that is not an object is not skipped.
    for (const char* body : {
             R"({"access_token":"a","expires_in":3600})",
             R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})",
             R"({"access_token":"a","refresh_token":"r","expires_at":true})",
             R"({"access_token":"a","refresh_token":7})",
             R"({"access_token":"a","refresh_token":"r","user":"u1"})",
             R"({"access_token":"a","refresh_token":"r","user":{"id":5}})",
             R"({"access_token":"a","refresh_token":"r","user":{"user_metadata":{"work_profile":1}}})",
             R"(["access_token"])",
             "not json",
         }) {
        EXPECT_FALSE(sessionFromTokenAnswer(body, now)) << body;
    }
}

TEST(OAuthExchangeAnswer, ReadsASession) {
    // The answer holds two users, and the one beside the session wins over the one inside it: the
    // id is u1, not inner.
    const auto outcome = parseOAuthExchangeAnswer(
        R"({"outcome":"session","session":{"access_token":"a","refresh_token":"r","expires_at":1800000000,
            "user":{"id":"inner"}},"user":{"id":"u1","email":"ada@example.com","created_at":"2024-05-01T10:00:00Z",
            "user_metadata":{"work_profile":"tech"}}})",
        now, productBackend);
    const AuthSession expected{"a", "r", 1'800'000'000,
                               AuthUser{"u1", "ada@example.com", "tech", CoreJSON::parseDate("2024-05-01T10:00:00Z")}};
    EXPECT_EQ(outcome, Outcome{Outcome::Session{expected}});
}

// Whether the account signs in through a browser provider comes from the user's identities.
TEST(TokenAnswer, ReadsTheOutsideSignInProvidersLeniently) {
    struct Case {
        const char* user;
        std::vector<std::string> providers;
    };
    // Names come from identities first, then from the app_metadata providers, without repeats and
    // without email. With identities azure and providers email, azure, google the result is azure,
    // google. Entries of the wrong type are skipped one by one.
    for (const Case& c : {
             Case{R"({"id":"u"})", {}},
             Case{R"({"id":"u","identities":[{"provider":"email"}]})", {}},
             Case{R"({"id":"u","identities":[{"provider":"google"},{"provider":"email"}]})", {"google"}},
             Case{R"({"id":"u","identities":[{"provider":"azure"}],"app_metadata":{"providers":["email","azure","google"]}})",
                  {"azure", "google"}},
             Case{R"({"id":"u","app_metadata":{"provider":"email","providers":["email"]}})", {}},
             Case{R"({"id":"u","identities":"google","app_metadata":{"providers":[7,null,"google"]}})", {"google"}},
             Case{R"({"id":"u","identities":[null,{"provider":3},{"provider":"azure"}]})", {"azure"}},
         }) {
        // The user is spliced in as raw JSON, so the same text can be tried in both kinds of
        // answer.
        const std::string body = std::string(R"({"access_token":"a","refresh_token":"r","user":)") + c.user + "}";
        const auto session = sessionFromTokenAnswer(body, now);
        ASSERT_TRUE(session.has_value()) << c.user;
        EXPECT_EQ(session->user.identityProviders, c.providers) << c.user;

        // The exchange answer carries the user beside the session, and both parsers must find the
        // same providers.
        const std::string exchange = std::string(R"({"outcome":"session","session":{"access_token":"a",)") +
                                     R"("refresh_token":"r"},"user":)" + c.user + "}";
        const auto outcome = parseOAuthExchangeAnswer(exchange, now, productBackend);
        // The pointer refers into outcome, which therefore has to stay a named variable for as
        // long as signedIn is used.
        const auto* signedIn = std::get_if<Outcome::Session>(&outcome.value);
        ASSERT_NE(signedIn, nullptr) << c.user;
        EXPECT_EQ(signedIn->session.user.identityProviders, c.providers) << c.user;
    }
    // Kept with the stored session, and left out of it when there are none.
    AuthUser user{"u", "a@example.com", std::nullopt, std::nullopt, {"google"}};
    // A stored session must give back the same providers after it is written and read.
    EXPECT_EQ(nlohmann::json(user).get<AuthUser>(), user);
    EXPECT_FALSE(nlohmann::json(AuthUser{"u", "a@example.com", std::nullopt, std::nullopt}).contains("identityProviders"));
    // A stored user without the key reads as having no providers, so sessions saved without the
    // list remain readable.
    EXPECT_TRUE(nlohmann::json::parse(R"({"id":"u","email":"e"})").get<AuthUser>().identityProviders.empty());
}

TEST(OAuthExchangeAnswer, FallsBackToTheSessionsOwnUserAndADefaultLifetime) {
    // The second body has a text where the outer user should be. The exchange parser passes over
    // it and uses the session's user, where the token parser would reject the answer.
    for (const char* body : {
             R"({"outcome":"session","session":{"access_token":"a","refresh_token":"r","user":{"id":"u2","email":"e"}}})",
             R"({"outcome":"session","user":"u1","session":{"access_token":"a","refresh_token":"r","user":{"id":"u2","email":"e"}}})",
         }) {
        const auto outcome = parseOAuthExchangeAnswer(body, now, productBackend);
        ASSERT_TRUE(outcome.is<Outcome::Session>()) << body;
        const AuthSession& session = outcome.as<Outcome::Session>()->session;
        // Neither body states a lifetime, so the default of 3600 seconds from now applies here as
        // well.
        EXPECT_EQ(session.expiresAt, nowSeconds + 3600);
        EXPECT_EQ(session.user, (AuthUser{"u2", "e", std::nullopt, std::nullopt}));
    }
    const auto withLifetime = parseOAuthExchangeAnswer(
        R"({"outcome":"session","session":{"access_token":"","refresh_token":"","expires_in":120}})", now, productBackend);
    ASSERT_TRUE(withLifetime.is<Outcome::Session>());
    // A given lifetime replaces the default: 120 seconds from now is 1700000120.
    EXPECT_EQ(withLifetime.as<Outcome::Session>()->session.expiresAt, nowSeconds + 120);
    // With no user beside or inside the session, a default user is returned instead of an error.
    EXPECT_EQ(withLifetime.as<Outcome::Session>()->session.user, AuthUser{});
}

TEST(OAuthExchangeAnswer, ReadsTheOtherOutcomes) {
    struct Case {
        const char* body;
        Outcome expected;
    };
    // Known outcomes are matched with exact case, so Session is unknown even with full tokens. A
    // session lacking either token, or a link request without link_token, becomes
    // sessionDataMissing. An unnamed existing provider reads as onbekend, and a numeric expires_at
    // for a link is dropped. An outcome that is missing or not recognised may still redirect
    // through an address member; failing that, its name goes into the error message, left blank
    // when it is not text.
    const std::vector<Case> cases{
        {R"({"outcome":"session","session":{}})", errorOf(OAuthErrorCode::sessionDataMissing)},
        {R"({"outcome":"session","session":{"access_token":"a"}})", errorOf(OAuthErrorCode::sessionDataMissing)},
        {R"({"outcome":"session"})", errorOf(OAuthErrorCode::sessionDataMissing)},
        {R"({"outcome":"account_link_required","link_token":"lt","existing_provider":"google","new_provider":"microsoft",
             "email":"ada@example.com","expires_at":"2024-05-01T10:15:00.5Z"})",
         Outcome{Outcome::AccountLinkRequired{AccountLinkRequirement{
             "lt", "google", "microsoft", "ada@example.com", CoreJSON::parseDate("2024-05-01T10:15:00.5Z")}}}},
        {R"({"outcome":"account_link_required","link_token":"lt","expires_at":1800000000})",
         Outcome{Outcome::AccountLinkRequired{AccountLinkRequirement{"lt", "onbekend", std::nullopt, "", std::nullopt}}}},
        {R"({"outcome":"account_link_required"})", errorOf(OAuthErrorCode::sessionDataMissing)},
        {R"({"outcome":"link_success"})", Outcome{Outcome::LinkSuccess{}}},
        {R"({"outcome":"account_linked"})", Outcome{Outcome::LinkSuccess{}}},
        {R"({"outcome":"link_email_sent"})", errorOf(OAuthErrorCode::accountLinkLegacyFlow)},
        {R"({"outcome":"error","error_code":"account_exists_other_provider","message":"Bestaat al",
             "detail":{"provider":"microsoft"}})",
         errorOf(OAuthErrorCode::accountExistsOtherProvider, "Bestaat al", "microsoft")},
        {R"({"outcome":"error","error_code":"brand_new_code","detail":"x"})", errorOf(OAuthErrorCode::unknown)},
        {R"({"outcome":"error","error_code":7,"message":false})", errorOf(OAuthErrorCode::unknown)},
        {R"({"outcome":"Session","session":{"access_token":"a","refresh_token":"r"}})",
         errorOf(OAuthErrorCode::unknown, "Onbekende uitkomst: Session")},
        {R"({"outcome":"continue","verify_url":"https://auth.example/verify?x=1"})",
         Outcome{Outcome::ExternalRedirect{"https://auth.example/verify?x=1"}}},
        {R"({"next_url":"https://auth.example/next"})", Outcome{Outcome::ExternalRedirect{"https://auth.example/next"}}},
        {R"({"outcome":"continue","verify_url":"niet een adres","url":"https://a.example"})",
         errorOf(OAuthErrorCode::unknown, "Onbekende uitkomst: continue")},
        {R"({"outcome":5})", errorOf(OAuthErrorCode::unknown, "Onbekende uitkomst: ")},
        {R"(["outcome","session"])", errorOf(OAuthErrorCode::sessionDataMissing, "Onleesbaar antwoord van de server.")},
        {"<html>", errorOf(OAuthErrorCode::sessionDataMissing, "Onleesbaar antwoord van de server.")},
        {"", errorOf(OAuthErrorCode::sessionDataMissing, "Onleesbaar antwoord van de server.")},
    };
    for (const Case& c : cases) {
        // Equality covers the kind of outcome and everything in it, so a wrong message or provider
        // fails a row as much as a wrong code.
        EXPECT_EQ(parseOAuthExchangeAnswer(c.body, now, productBackend), c.expected) << c.body;
    }
}

TEST(OAuthExchangeAnswer, ContinuesOnlyAtAddressesTheBrowserMayOpen) {
    struct Case {
        const char* address;
        bool opens;
    };
    // Needs a full https address, or plain http to this computer when the backend is local too.
    // Other schemes, a missing scheme and a space in the host are refused, while an escaped %20 in
    // the query is fine.
    for (const Case& c : {Case{"https://accounts.example.com/o/oauth2/auth?client_id=1&x=a%20b", true},
                          Case{"http://127.0.0.1:8080/authorize", true},
                          Case{"http://accounts.example.com/authorize", false},
                          Case{"javascript:alert(1)", false},
                          Case{"file:///etc/passwd", false},
                          Case{"accounts.example.com/authorize", false},
                          Case{"https://exa mple.com", false},
                          Case{"", false}}) {
        // Building the body with the library escapes the address properly. The member is called
        // a_url to show that the name need not be verify_url or next_url.
        const std::string body = nlohmann::json{{"outcome", "x"}, {"a_url", c.address}}.dump();
        // A refused address gives no error of its own; the answer is treated as if it held none
        // and ends as an unknown outcome.
        const auto expected = c.opens ? Outcome{Outcome::ExternalRedirect{c.address}}
                                      : errorOf(OAuthErrorCode::unknown, "Onbekende uitkomst: x");
        EXPECT_EQ(parseOAuthExchangeAnswer(body, now, localBackend), expected) << c.address;
    }
}

TEST(OAuthExchangeAnswer, APlainHttpAddressOnThisComputerIsFollowedOnlyForALocalBackend) {
    // The same body goes to both calls, so the backend address is the only thing that can change
    // the result.
    const std::string body = R"({"outcome":"x","a_url":"http://127.0.0.1:8080/authorize"})";
    EXPECT_EQ(parseOAuthExchangeAnswer(body, now, productBackend),
              errorOf(OAuthErrorCode::unknown, "Onbekende uitkomst: x"));
    EXPECT_EQ(parseOAuthExchangeAnswer(body, now, localBackend),
              Outcome{Outcome::ExternalRedirect{"http://127.0.0.1:8080/authorize"}});
}

TEST(AccountLinkConfirmAnswer, ReadsSuccessAndErrorSigns) {
    struct Case {
        const char* body;
        Confirm expected;
    };
    // A success may lack a provider name: the link counts as made even when the answer does not
    // say with whom.
    const auto success = [](std::optional<std::string> provider) {
        return Confirm{Confirm::Success{std::move(provider)}};
    };
    const auto error = [](std::optional<std::string> message) { return Confirm{Confirm::Error{std::move(message)}}; };
    // Success needs a real true in success or linked, or a known word in status or outcome; 1 and
    // the text "true" do not count. It outranks an error text in the same answer. What shows no
    // success is an error, with message preferred over error as its text, and a boolean error
    // gives no text.
    const std::vector<Case> cases{
        {R"({"success":true,"linked_provider":"google"})", success("google")},
        {R"({"success":true,"linked_provider":null,"provider":"google"})", success(std::nullopt)},
        {R"({"success":true,"provider":"microsoft","new_provider":"google"})", success("microsoft")},
        {R"({"success":true,"linkedProvider":"sso"})", success("sso")},
        {R"({"linked":true})", success(std::nullopt)},
        {R"({"status":"success"})", success(std::nullopt)},
        {R"({"outcome":"success"})", success(std::nullopt)},
        {R"({"outcome":"account_linked","new_provider":"google"})", success("google")},
        {R"({"success":true,"error":"oud"})", success(std::nullopt)},
        {R"({"success":1})", error(std::nullopt)},
        {R"({"success":false,"message":"Koppeling mislukt"})", error("Koppeling mislukt")},
        {R"({"success":false,"error":"bad_token"})", error("bad_token")},
        {R"({"error":true})", error(std::nullopt)},
        {R"({"error":null,"message":"m"})", error("m")},
        {R"({"error_code":"x","message":"m","error":"e"})", error("m")},
        {R"({"status":"error"})", error(std::nullopt)},
        {R"({})", error(std::nullopt)},
        {R"({"linked":"true"})", error(std::nullopt)},
        {"geen json", error(std::nullopt)},
        {"[true]", error(std::nullopt)},
    };
    for (const Case& c : cases) {
        // Even an unreadable body yields an Error value, so a caller has no separate parse failure
        // to handle.
        EXPECT_EQ(parseAccountLinkConfirmAnswer(c.body), c.expected) << c.body;
    }
}
