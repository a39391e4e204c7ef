/*
 * Runs the live authentication service through a real curl client against a local test backend
 * that gives canned answers, and checks both what was sent and how each answer is translated.
 * Sign-in, sign-up, refresh, metadata and sign-out use the auth endpoints directly, while the
 * OAuth and account linking calls go through the function client, which can draw on the session
 * manager for a token. A test queues its answers first, makes the call, and then inspects the
 * requests as the backend received them and as the client was handed them. Results come back as
 * values or typed errors, and much of the checking concerns which status or body leads to which
 * one.
 */
#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "KavrelCore/Auth/LiveAuthService.hpp"
#include "KavrelCore/Auth/PKCE.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/Task.hpp"
#include "tests/support/RecordingHTTPClient.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>

using namespace kavrel;
using namespace kavrel::test;
using namespace std::chrono_literals;

namespace {

const Date liveAuthServiceStart = Date{} + std::chrono::seconds(1'700'000'000);

// Carries both expires_at and expires_in. The expected session below has 1,800,000,000 as its
// expiry, so the absolute time wins when both are present.
const std::string tokenAnswer =
    R"({"access_token":"at-1","refresh_token":"rt-1","expires_at":1800000000,"expires_in":3600,"token_type":"bearer",)"
    R"("user":{"id":"u1","email":"ada@example.com","created_at":"2024-05-01T10:00:00.123Z",)"
    R"("user_metadata":{"work_profile":"zorg","full_name":"Ada"}}})";

// The user's work profile comes from the nested user_metadata, and the creation date keeps its
// milliseconds on reading.
const AuthSession tokenAnswerSession{
    "at-1", "rt-1", 1'800'000'000, AuthUser{"u1", "ada@example.com", "zorg", CoreJSON::parseDate("2024-05-01T10:00:00.123Z")}};

// Real time, not the fixture's manual clock: the service is not given that clock, so tests of a
// relative expiry have to compare with the system's.
double clockSeconds() { return secondsSince1970(std::chrono::system_clock::now()); }

// GoogleTest builds a new fixture for each test, so request counts start at zero and a session
// installed by one test is not seen by the next.
class LiveAuthServiceTest : public ::testing::Test {
protected:
    AppConfig config(const std::string& baseURL) {
        return AppConfig(baseURL, "anon-key", "macos", "1.0.0", "1", "ios", "kavrel-mac", "kavrey", "mac_audio_chunks",
                         "/tmp/kavrel-auth-tests");
    }
    // The same recording client serves the service directly and through the function client, so
    // requests of both kinds end up in one list. Both also get the same base URL, which lets a
    // test make a second service that cannot reach anything.
    std::unique_ptr<LiveAuthService> makeService(const std::string& baseURL) {
        auto functions =
            std::make_shared<SupabaseFunctionClient>(BackendConfig{baseURL, "anon-key"}, http, sessions, logger);
        return std::make_unique<LiveAuthService>(config(baseURL), http, functions, logger);
    }

    /// The one request the backend received, with what the wire does not show.
    std::pair<RecordedRequest, HTTPRequest> onlyRequest() {
        // These are EXPECTs because ASSERT cannot be used in a function that returns a value. If
        // nothing was sent, at(0) below throws and the test fails instead of reading past the end.
        EXPECT_EQ(backend.requestCount(), 1u);
        EXPECT_EQ(http->requests().size(), 1u);
        return {backend.requests().at(0), http->requests().at(0)};
    }

    static const AuthError* authError(const AuthFailure& failure) { return authErrorOf(failure); }

    TestBackend backend;
    std::shared_ptr<RecordingHTTPClient> http = std::make_shared<RecordingHTTPClient>(std::make_shared<CurlHTTPClient>());
    std::shared_ptr<CoreLogger> logger = std::make_shared<CoreLogger>(std::make_shared<ManualClock>(liveAuthServiceStart), 2000);
    std::shared_ptr<SessionManager> sessions =
        std::make_shared<SessionManager>(std::make_shared<InMemorySessionStore>(), std::make_shared<ManualClock>(liveAuthServiceStart));
    // Has to stay last: members are initialised in the order they are declared, and makeService
    // uses the client, logger, sessions and backend above.
    std::unique_ptr<LiveAuthService> service = makeService(backend.baseURL());
};

// A loopback port on which nobody listens: the connection is refused at once.
std::string unreachableBaseURL() { return "http://127.0.0.1:1"; }

}  // namespace

TEST_F(LiveAuthServiceTest, SignInSendsThePasswordGrant) {
    backend.enqueue("POST", "/auth/v1/token", CannedResponse::json(200, tokenAnswer));

    const auto session = service->signIn("ada@example.com", "geheim wachtwoord");

    ASSERT_TRUE(session) << describe(session.error());
    EXPECT_EQ(*session, tokenAnswerSession);
    const auto [received, sent] = onlyRequest();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/auth/v1/token");
    // Only the grant type is in the query. The address and password travel in the body, as checked
    // below.
    EXPECT_EQ(received.query, (RecordedRequest::Pairs{{"grant_type", "password"}}));
    EXPECT_EQ(received.header("apikey"), "anon-key");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(received.header("Authorization"), std::nullopt);
    EXPECT_EQ(received.jsonBody(), (nlohmann::json{{"email", "ada@example.com"}, {"password", "geheim wachtwoord"}}));
    // Two headers in total, so apart from apikey and Content-Type the service hands nothing to the
    // client.
    EXPECT_EQ(sent.headers.size(), 2u);
    EXPECT_EQ(sent.timeout, 20);
    EXPECT_FALSE(sent.bypassCache);
}

TEST_F(LiveAuthServiceTest, SignInTakesTheExpiryFromNowWhenTheAnswerHasNoExpiresAt) {
    backend.enqueue("POST", "/auth/v1/token",
                    CannedResponse::json(200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})"));
    // The service reads the time somewhere between these two readings, so the expiry must lie
    // between before + 3600 and after + 3600. Comparing with one exact value would fail at random.
    const double before = clockSeconds();
    const auto session = service->signIn("ada@example.com", "pw");
    const double after = clockSeconds();
    ASSERT_TRUE(session);
    EXPECT_GE(session->expiresAt, before + 3600);
    EXPECT_LE(session->expiresAt, after + 3600);
    // An answer without a user still signs in, with an empty user instead of an error.
    EXPECT_EQ(session->user, AuthUser{});
}

TEST_F(LiveAuthServiceTest, SignInFailuresByStatus) {
    struct Case {
        int status;
        std::string body;
        AuthError expected;
    };
    // A 400 means wrong credentials unless the JSON says the address is unconfirmed, either by
    // error_code or by error_description. The same words as plain text do not count, since that
    // body is not JSON. A 401 gets no special meaning here and ends up as unknown with its status,
    // like the 500.
    const std::vector<Case> cases{
        {400, R"({"error":"invalid_grant"})", AuthError(AuthError::Kind::invalidCredentials)},
        {400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
         AuthError(AuthError::Kind::invalidCredentials)},
        {400, R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})",
         AuthError(AuthError::Kind::emailNotVerified)},
        {400, R"({"error":"invalid_grant","error_description":"Email not confirmed"})",
         AuthError(AuthError::Kind::emailNotVerified)},
        {400, "Email not confirmed", AuthError(AuthError::Kind::invalidCredentials)},
        {401, "", AuthError::unknown("HTTP 401")},
        {429, "", AuthError(AuthError::Kind::rateLimited)},
        {500, "boom", AuthError::unknown("HTTP 500")},
    };
    for (const Case& c : cases) {
        backend.enqueue("POST", "/auth/v1/token", CannedResponse::json(c.status, c.body));
        const auto result = service->signIn("ada@example.com", "pw");
        ASSERT_FALSE(result) << c.status;
        EXPECT_EQ(result.error(), AuthFailure(c.expected)) << c.status;
    }
}

// A failure holds either an AuthError or an APIError. The first body lacks its refresh token and
// the second gives expires_in as text, which is not converted to a number; both follow a 200, so
// they are reported as decoding errors and not as refused credentials.
TEST_F(LiveAuthServiceTest, AnUnreadableTokenAnswerIsTheDecodersFailureNotASignInError) {
    for (const char* body : {R"({"access_token":"a","expires_in":3600})",
                             R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})"}) {
        backend.enqueue("POST", "/auth/v1/token", CannedResponse::json(200, body));
        const auto result = service->signIn("ada@example.com", "pw");
        ASSERT_FALSE(result) << body;
        // Needed before the std::get below, which throws when the variant holds the other type.
        ASSERT_TRUE(std::holds_alternative<APIError>(result.error())) << body;
        EXPECT_EQ(std::get<APIError>(result.error()).kind(), APIError::Kind::decoding);
    }
}

TEST_F(LiveAuthServiceTest, WithoutAnAnswerTheCallsFailAsNetworkAndSignOutStillReturns) {
    const auto offline = makeService(unreachableBaseURL());
    EXPECT_TRUE(isAuthError(offline->signIn("a@b.nl", "pw").error(), AuthError::Kind::network));
    EXPECT_TRUE(isAuthError(offline->signUp("a@b.nl", "pw", "A").error(), AuthError::Kind::network));
    EXPECT_TRUE(isAuthError(offline->refresh("rt").error(), AuthError::Kind::network));
    EXPECT_TRUE(isAuthError(offline->updateUserMetadata({{"work_profile", "tech"}}, "at").error(),
                            AuthError::Kind::network));
    // There is no result to inspect; the check is that the call comes back without throwing even
    // though nobody was reached.
    offline->signOut("at");
}

TEST_F(LiveAuthServiceTest, SignUpSendsTheNameAndTheSignUpSource) {
    backend.enqueue("POST", "/auth/v1/signup", CannedResponse::json(200, tokenAnswer));

    const auto outcome = service->signUp("ada@example.com", "pw", "Ada Lovelace");

    ASSERT_TRUE(outcome);
    // Tokens in the answer mean the new user is signed in right away, without a verification step.
    EXPECT_EQ(*outcome, SignUpOutcome{SignUpOutcome::Session{tokenAnswerSession}});
    const auto [received, sent] = onlyRequest();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/auth/v1/signup");
    EXPECT_EQ(received.rawQuery, "");
    EXPECT_EQ(received.header("apikey"), "anon-key");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(received.header("Authorization"), std::nullopt);
    // The name is sent inside the nested data object, next to a fixed sign-up source, and not
    // beside the email and password.
    EXPECT_EQ(received.jsonBody(),
              (nlohmann::json{{"email", "ada@example.com"},
                              {"password", "pw"},
                              {"data", {{"full_name", "Ada Lovelace"}, {"signup_source", "macos_email"}}}}));
    EXPECT_EQ(sent.timeout, 20);
}

TEST_F(LiveAuthServiceTest, SignUpOutcomesAndFailures) {
    // The address is reported exactly as the caller typed it, with its spaces and capitals.
    const auto verification = SignUpOutcome{SignUpOutcome::VerificationEmailSent{" Ada@Example.com "}};
    struct Case {
        int status;
        std::string body;
        std::expected<SignUpOutcome, AuthFailure> expected;
    };
    // std::unexpect selects the error side of the expected, so failures can stand in the same
    // table as outcomes.
    const auto failure = [](AuthError error) {
        return std::expected<SignUpOutcome, AuthFailure>(std::unexpect, AuthFailure(error));
    };
    // A 200 does not by itself mean success. An empty identities list, in the user or at the top
    // level, means the address is taken; an empty access token with no such list means a
    // verification email was sent, as does an identities value that is not a list, or an empty
    // body. Among the refusals the text is matched without regard to case, but a 429 stays
    // rateLimited even when its text says the user is registered.
    const std::vector<Case> cases{
        {200, R"({"access_token":"","refresh_token":"r","user":{"identities":[]}})",
         failure(AuthError(AuthError::Kind::emailTaken))},
        {200, R"({"id":"u1","email":"ada@example.com","identities":[]})", failure(AuthError(AuthError::Kind::emailTaken))},
        {200, R"({"access_token":"","refresh_token":"r","user":{"id":"u1"}})", verification},
        {200, R"({"id":"u1","identities":[{"provider":"email"}]})", verification},
        {200, R"({"id":"u1","identities":"none"})", verification},
        {200, "", verification},
        {422, R"({"msg":"User ALREADY REGISTERED"})", failure(AuthError(AuthError::Kind::emailTaken))},
        {400, R"({"error_code":"user_already_exists"})", failure(AuthError(AuthError::Kind::emailTaken))},
        {422, R"({"msg":"Password should be at least 6 characters"})", failure(AuthError(AuthError::Kind::weakPassword))},
        {429, R"({"msg":"User already registered"})", failure(AuthError(AuthError::Kind::rateLimited))},
        {500, "", failure(AuthError::unknown("signup HTTP 500"))},
        {422, "password \xff\xfe", failure(AuthError::unknown("signup HTTP 422"))},  // no valid UTF-8: no text rules
    };
    for (const Case& c : cases) {
        backend.enqueue("POST", "/auth/v1/signup", CannedResponse::json(c.status, c.body));
        EXPECT_EQ(service->signUp(" Ada@Example.com ", "pw", "Ada"), c.expected) << c.status << " " << c.body;
    }
}

TEST_F(LiveAuthServiceTest, MetadataUpdateSendsTheAnswersWithTheUsersToken) {
    // A 204 without a body is enough for success, so the service must not insist on a JSON answer
    // here.
    backend.enqueue("PUT", "/auth/v1/user", CannedResponse::json(204, ""));

    const auto done = service->updateUserMetadata({{"referral_source", "ai_search"}, {"work_profile", "zorg"}}, "at-9");

    EXPECT_TRUE(done);
    const auto [received, sent] = onlyRequest();
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.path, "/auth/v1/user");
    // The token is the one passed as an argument. No session is installed in this test, so it
    // cannot have come from the session manager.
    EXPECT_EQ(received.header("Authorization"), "Bearer at-9");
    EXPECT_EQ(received.header("apikey"), "anon-key");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(received.jsonBody(),
              (nlohmann::json{{"data", {{"referral_source", "ai_search"}, {"work_profile", "zorg"}}}}));
    EXPECT_EQ(sent.timeout, 15);

    // The refusal comes back with the call's name and status in its text, and the message from the
    // body is not used.
    backend.enqueue("PUT", "/auth/v1/user", CannedResponse::json(401, R"({"msg":"expired"})"));
    const auto refused = service->updateUserMetadata({{"work_profile", "zorg"}}, "at-9");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AuthFailure(AuthError::unknown("updateUser HTTP 401")));
}

TEST_F(LiveAuthServiceTest, RefreshSendsTheRefreshTokenGrant) {
    backend.enqueue("POST", "/auth/v1/token", CannedResponse::json(200, R"({"access_token":"at-2","refresh_token":"rt-2","expires_at":1800000000})"));

    const auto session = service->refresh("rt-1");

    ASSERT_TRUE(session);
    // The answer names no user, so the refreshed session has an empty one. Filling in the known
    // user is left to the session manager, as the confirmation test further down shows.
    EXPECT_EQ(*session, (AuthSession{"at-2", "rt-2", 1'800'000'000, AuthUser{}}));
    const auto [received, sent] = onlyRequest();
    EXPECT_EQ(received.query, (RecordedRequest::Pairs{{"grant_type", "refresh_token"}}));
    EXPECT_EQ(received.header("Authorization"), std::nullopt);
    EXPECT_EQ(received.jsonBody(), (nlohmann::json{{"refresh_token", "rt-1"}}));
    EXPECT_EQ(sent.timeout, 20);

    struct Case {
        int status;
        AuthError::Kind expected;
    };
    // Among these statuses only the 400 means that the refresh token was refused. A 401 or 503 is
    // reported as a network failure, so callers can tell a dead token from a refresh that merely
    // did not succeed.
    for (const Case& c : {Case{400, AuthError::Kind::refreshRejected}, Case{401, AuthError::Kind::network},
                          Case{503, AuthError::Kind::network}, Case{429, AuthError::Kind::rateLimited}}) {
        backend.enqueue("POST", "/auth/v1/token", CannedResponse::json(c.status, "{}"));
        const auto result = service->refresh("rt-1");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), AuthFailure(AuthError(c.expected))) << c.status;
    }
}

TEST_F(LiveAuthServiceTest, SignOutRevokesTheLocalSessionWithoutABody) {
    // The backend fails on purpose: signOut returns nothing, so a 500 does not reach the caller.
    backend.enqueue("POST", "/auth/v1/logout", CannedResponse::json(500, "boom"));

    service->signOut("at-1");

    const auto [received, sent] = onlyRequest();
    EXPECT_EQ(received.method, "POST");
    // The local scope ends just the session this token belongs to and leaves the user's sessions
    // on other devices alone.
    EXPECT_EQ(received.query, (RecordedRequest::Pairs{{"scope", "local"}}));
    EXPECT_EQ(received.header("Authorization"), "Bearer at-1");
    EXPECT_EQ(received.header("apikey"), "anon-key");
    EXPECT_EQ(received.header("Content-Type"), std::nullopt);
    // Checked on both sides, since an absent body is not the same as an empty one: the request has
    // none set, and the backend saw none.
    EXPECT_FALSE(received.hasBody());
    EXPECT_EQ(sent.body, std::nullopt);
    EXPECT_EQ(sent.timeout, 10);
}

TEST_F(LiveAuthServiceTest, PrepareSendsTheChallengeOfANewVerifierAnonymously) {
    sessions->install(tokenAnswerSession);  // a signed-in user's token is still not sent
    // One handler answers both calls below, where enqueue would need an answer for each.
    backend.on("POST", "/functions/v1/oauth-prepare", [](const RecordedRequest&) {
        return CannedResponse::json(200, R"({"authorize_url":"https://accounts.example.com/o/oauth2/auth?state=s1","x":1})");
    });

    const auto flow = service->prepareOAuth(OAuthProvider::microsoft, std::nullopt);
    const auto invited = service->prepareOAuth(OAuthProvider::google, "invite-7");

    ASSERT_TRUE(flow && invited);
    EXPECT_EQ(flow->provider, OAuthProvider::microsoft);
    EXPECT_EQ(flow->authorizeURL, "https://accounts.example.com/o/oauth2/auth?state=s1");
    // 32 bytes in unpadded base64url take 43 characters, which is also the shortest verifier PKCE
    // allows.
    EXPECT_EQ(flow->codeVerifier.size(), 43u);
    // Each flow gets its own verifier, so one flow's code cannot be redeemed with the verifier of
    // another.
    EXPECT_NE(flow->codeVerifier, invited->codeVerifier);
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The public key stands in for a user token although a session was installed above.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer anon-key");
    EXPECT_EQ(requests[0].header("apikey"), "anon-key");
    // The whole body is compared, so without an invitation the invite_token key has to be left
    // out, not sent as null.
    EXPECT_EQ(requests[0].jsonBody(), (nlohmann::json{{"provider", "microsoft"},
                                                      {"client_type", "ios"},
                                                      {"code_challenge", PKCE::codeChallenge(flow->codeVerifier)}}));
    EXPECT_EQ(requests[1].jsonBody(), (nlohmann::json{{"provider", "google"},
                                                      {"client_type", "ios"},
                                                      {"code_challenge", PKCE::codeChallenge(invited->codeVerifier)},
                                                      {"invite_token", "invite-7"}}));
    // The verifier must stay on this side until the exchange; sending it along with its own
    // challenge would defeat the purpose of PKCE.
    EXPECT_EQ(requests[0].body.find(flow->codeVerifier), std::string::npos);
    EXPECT_EQ(http->requests().at(0).timeout, 20);
}

TEST_F(LiveAuthServiceTest, PrepareFailures) {
    struct Case {
        int status;
        std::string body;
        std::string expectedText;  // contained in the prepareFailed text
    };
    // An address has to parse and use https, so the second body is refused although its URL is
    // well formed. A missing key and a body that is not JSON fail while decoding, and their text
    // starts with the function's name.
    const std::vector<Case> cases{
        {200, R"({"authorize_url":"niet een adres"})", "invalid authorize_url"},
        {200, R"({"authorize_url":"http://accounts.example.com/auth"})", "invalid authorize_url"},
        {200, R"({"url":"https://accounts.example.com/auth"})", "oauth-prepare: "},
        {200, "<html>", "oauth-prepare: "},
        {401, R"({"error_code":"bad_key","message":"nee"})", "401"},
    };
    for (const Case& c : cases) {
        backend.enqueue("POST", "/functions/v1/oauth-prepare", CannedResponse::json(c.status, c.body));
        const auto result = service->prepareOAuth(OAuthProvider::google, std::nullopt);
        ASSERT_FALSE(result) << c.body;
        EXPECT_EQ(result.error().kind, AuthError::Kind::prepareFailed) << c.body;
        EXPECT_NE(result.error().text.find(c.expectedText), std::string::npos) << result.error().text;
    }
    EXPECT_EQ(backend.requestCount(), cases.size());  // an anonymous call is never resent after a 401
}

TEST_F(LiveAuthServiceTest, ExchangeSendsTheCodeAndVerifierAndReadsTheOutcome) {
    // The tokens sit in the nested session while the user stands beside it, so the reader has to
    // combine the two.
    backend.enqueue("POST", "/functions/v1/oauth-mobile-exchange",
                    CannedResponse::json(200, R"({"outcome":"session","session":{"access_token":"at","refresh_token":"rt"},)"
                                              R"("user":{"id":"u1","email":"ada@example.com"}})"));
    const double before = clockSeconds();

    const auto outcome = service->exchangeOAuthCode("code-1", "verifier-1");

    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->is<OAuthOutcome::Session>());
    const AuthSession& session = outcome->as<OAuthOutcome::Session>()->session;
    EXPECT_EQ(session.user.id, "u1");
    // The answer gives no expiry at all, neither absolute nor relative, and the session is then
    // taken to last 3600 seconds from now.
    EXPECT_GE(session.expiresAt, before + 3600);
    EXPECT_LE(session.expiresAt, clockSeconds() + 3600);
    const auto [received, sent] = onlyRequest();
    EXPECT_EQ(received.path, "/functions/v1/oauth-mobile-exchange");
    EXPECT_EQ(received.header("Authorization"), "Bearer anon-key");
    EXPECT_EQ(received.jsonBody(), (nlohmann::json{{"code", "code-1"}, {"code_verifier", "verifier-1"}}));
    EXPECT_EQ(sent.timeout, 25);
}

TEST_F(LiveAuthServiceTest, ExchangeTurnsRefusalsIntoOutcomesAndOnlyAMissingAnswerIntoAFailure) {
    backend.enqueue("POST", "/functions/v1/oauth-mobile-exchange",
                    CannedResponse::json(400, R"({"error_code":"invalid_state","message":"State verlopen"})"));
    // A refusal by the backend is a value, not a failure: the call succeeded and its outcome is an
    // Error with the code and message.
    EXPECT_EQ(service->exchangeOAuthCode("c", "v"),
              (OAuthOutcome{OAuthOutcome::Error{OAuthErrorCode::invalidState, "State verlopen", std::nullopt}}));

    // The second refusal uses the keys code and error instead of error_code and message, and both
    // forms are read. The code is not a listed one, so it becomes unknown while the message is
    // kept.
    backend.enqueue("POST", "/functions/v1/oauth-mobile-exchange",
                    CannedResponse::json(400, R"({"code":"something_new","error":"nee"})"));
    EXPECT_EQ(service->exchangeOAuthCode("c", "v"),
              (OAuthOutcome{OAuthOutcome::Error{OAuthErrorCode::unknown, "nee", std::nullopt}}));

    const auto offline = makeService(unreachableBaseURL());
    // Without a connection there is no outcome to report, so this lands on the error side of the
    // result.
    const auto failed = offline->exchangeOAuthCode("c", "v");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, AuthError::Kind::exchangeFailed);
}

TEST_F(LiveAuthServiceTest, ACancelledExchangeFailsWithoutWaitingForTheAnswer) {
    // A held answer keeps the request open, so the call can only end by being cancelled or by
    // running out of time.
    backend.enqueue("POST", "/functions/v1/oauth-mobile-exchange", CannedResponse::held());
    std::promise<std::expected<OAuthOutcome, AuthError>> result;
    Task task([&] { result.set_value(service->exchangeOAuthCode("c", "v")); });
    // Cancelling earlier could stop the call before it was sent; waiting for the request makes
    // sure that one under way is interrupted.
    ASSERT_TRUE(backend.waitForRequests(1));
    // Once this returns the task has finished and set the promise, so the get below does not
    // block.
    task.cancelAndJoin();
    const auto outcome = result.get_future().get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, AuthError::Kind::exchangeFailed);
}

TEST_F(LiveAuthServiceTest, ConfirmWithAProofTokenSendsItOnceAndMapsTheRefusals) {
    using Result = AccountLinkConfirmResult;
    backend.enqueue("POST", "/functions/v1/confirm-account-link",
                    CannedResponse::json(200, R"({"success":true,"linked_provider":"google"})"));
    EXPECT_EQ(service->confirmAccountLink("lt-1", std::string("proof-token")), (Result{Result::Success{"google"}}));
    // Must come before the table below, because onlyRequest expects that exactly one request was
    // made.
    const auto [received, sent] = onlyRequest();
    // The proof token takes the place of the user's own token in Authorization, while apikey still
    // carries the public key.
    EXPECT_EQ(received.header("Authorization"), "Bearer proof-token");
    EXPECT_EQ(received.header("apikey"), "anon-key");
    EXPECT_EQ(received.jsonBody(), (nlohmann::json{{"link_token", "lt-1"}}));
    EXPECT_EQ(sent.timeout, 20);

    struct Case {
        int status;
        Result expected;
    };
    // The statuses have meanings of their own here: with a proof token a 401 says that the proof
    // came from the wrong provider, and it is the 403 that stands for not being signed in. Only
    // the 500 passes on the message from the body.
    const std::vector<Case> cases{
        {401, Result{Result::WrongProvider{}}},
        {403, Result{Result::Unauthenticated{}}},
        {410, Result{Result::Expired{}}},
        {429, Result{Result::RateLimited{}}},
        {500, Result{Result::Error{"Koppelen mislukt"}}},
    };
    for (const Case& c : cases) {
        backend.enqueue("POST", "/functions/v1/confirm-account-link",
                        CannedResponse::json(c.status, R"({"error_code":"x","message":"Koppelen mislukt"})"));
        EXPECT_EQ(service->confirmAccountLink("lt-1", std::string("proof-token")), c.expected) << c.status;
    }
    EXPECT_EQ(backend.requestCount(), 1 + cases.size());  // no resend after the 401
}

TEST_F(LiveAuthServiceTest, ConfirmWithoutAProofUsesTheSignedInSessionAndItsRefresh) {
    using Result = AccountLinkConfirmResult;
    // Signed out: nothing is sent.
    EXPECT_EQ(service->confirmAccountLink("lt-1"), (Result{Result::Unauthenticated{}}));
    EXPECT_EQ(backend.requestCount(), 0u);

    // Signed in with a token the backend no longer takes: the session manager refreshes it
    // over the token endpoint and the call goes once more with the new token.
    sessions->install(AuthSession{"at-old", "rt-old", secondsSince1970(liveAuthServiceStart) + 3600,
                                  AuthUser{"u1", "ada@example.com", std::nullopt, std::nullopt}});
    // Closes the loop: the service calls the function client, which on a 401 turns to the session
    // manager, which calls the service again for new tokens. The installed session still has an
    // hour left on the manual clock, so it is the 401 and not the expiry that sets off the
    // refresh.
    sessions->setRefresher([this](const std::string& refreshToken) { return service->refresh(refreshToken); });
    // The two confirmation answers share a path and are used in the order queued: first the 401,
    // then the success after the refresh.
    backend.enqueue("POST", "/functions/v1/confirm-account-link", CannedResponse::json(401, R"({"message":"jwt expired"})"));
    backend.enqueue("POST", "/auth/v1/token",
                    CannedResponse::json(200, R"({"access_token":"at-new","refresh_token":"rt-new","expires_in":3600})"));
    backend.enqueue("POST", "/functions/v1/confirm-account-link", CannedResponse::json(200, R"({"linked":true})"));

    // An answer without linked_provider still counts as success, with no provider named.
    EXPECT_EQ(service->confirmAccountLink("lt-1"), (Result{Result::Success{std::nullopt}}));

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer at-old");
    EXPECT_EQ(requests[1].path, "/auth/v1/token");
    EXPECT_EQ(requests[1].jsonBody(), (nlohmann::json{{"refresh_token", "rt-old"}}));
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer at-new");
    // The refresh answer held no user, so the email shows that the manager kept the user it
    // already had while taking over the new tokens.
    EXPECT_EQ(sessions->session()->user.email, "ada@example.com");  // completed from the old session
    EXPECT_EQ(sessions->session()->refreshToken, "rt-new");
}

TEST_F(LiveAuthServiceTest, AConfirmationThatGetsNoAnswerFailsWithTheClientsError) {
    backend.enqueue("POST", "/functions/v1/confirm-account-link", CannedResponse::held());
    // Declared before the task, whose lambda refers to it, so that it outlives the task.
    std::promise<std::expected<AccountLinkConfirmResult, APIError>> result;
    Task task([&] { result.set_value(service->confirmAccountLink("lt-1", std::string("proof"))); });
    ASSERT_TRUE(backend.waitForRequests(1));
    task.cancelAndJoin();
    const auto confirmed = result.get_future().get();
    ASSERT_FALSE(confirmed);
    // The client's own error passes through unchanged here, unlike the exchange, which reports a
    // cancelled call as exchangeFailed.
    EXPECT_EQ(confirmed.error(), APIError::cancelled());
}
