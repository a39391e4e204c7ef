/*
 * Checks how a client for backend functions turns a name and a JSON value into a POST, and how it
 * maps what comes back to bytes, a decoded type or an APIError. Requests pass through a recorder
 * to the real curl client and on to a scripted local backend, so a test can inspect both the
 * request as handed over and the bytes that arrived. A token stub counts how often it is asked,
 * and a logger keeps the warnings. The main rules are which bearer a call carries, when a 401
 * leads to one resend with a refreshed token, and which failures are logged.
 */
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/Task.hpp"
#include "tests/support/RawReplyServer.hpp"
#include "tests/support/RecordingHTTPClient.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>

using namespace kavrel;
using namespace kavrel::test;
using namespace std::chrono_literals;
using AuthMode = SupabaseFunctionClient::AuthMode;

namespace {

// The exact warning logged when a 401 leads to a resend; the Dutch text says that the token was
// refreshed and one retry follows. The leading "f" is the function name that call() uses.
const std::string retryWarning = "f: 401 — token ververst, één herkansing";

// A minimal result type for post<Answer>.
struct Answer {
    int n = 0;
};
// nlohmann finds this function through argument-dependent lookup, so it must stay in the same
// namespace as Answer. at() throws on a missing key and get<int>() on a wrong type; the decoding
// test relies on the first of these.
void from_json(const nlohmann::json& json, Answer& answer) { answer.n = json.at("n").get<int>(); }

// Each test gets its own backend, token stub, recorder and logger. Clients are built on demand,
// since the provider and address differ between tests.
class FunctionClientTest : public ::testing::Test {
protected:
    // An empty address stands for the fixture's backend. A null provider gives a client that has
    // no source of user tokens.
    SupabaseFunctionClient makeClient(std::shared_ptr<AccessTokenProvider> provider,
                                      std::string baseURL = std::string()) {
        return SupabaseFunctionClient(BackendConfig{baseURL.empty() ? backend.baseURL() : baseURL, "anon-key"}, http,
                                      std::move(provider), logger);
    }

    // Returns the messages at warn level in the order in which the log lists them, so tests can
    // compare whole lists and also catch extra lines.
    std::vector<std::string> warnings() const {
        std::vector<std::string> lines;
        for (const auto& entry : logger->allEntries()) {
            if (entry.level == LogLevel::warn) lines.push_back(entry.message);
        }
        return lines;
    }

    // Sends one fixed payload to function "f" with a ten-second limit, so that a test varies only
    // the mode, the flag and the extra headers.
    std::expected<Bytes, APIError> call(const SupabaseFunctionClient& client, std::optional<AuthMode> mode,
                                        bool authorized = false, const HTTPHeaders& extra = {}) {
        return client.postRaw("f", nlohmann::json{{"recording_id", "r1"}}, authorized, mode, extra, 10);
    }

    TestBackend backend;
    // The recorder wraps a real curl client: it keeps the request as the function client built it,
    // then the request travels over the socket.
    std::shared_ptr<RecordingHTTPClient> http =
        std::make_shared<RecordingHTTPClient>(std::make_shared<CurlHTTPClient>());
    std::shared_ptr<StubAccessTokenProvider> tokens = std::make_shared<StubAccessTokenProvider>("user-token");
    std::shared_ptr<CoreLogger> logger = std::make_shared<CoreLogger>(std::make_shared<ManualClock>(), 2000);
};

TEST_F(FunctionClientTest, PostsJSONToTheFunctionWithTheCommonHeaders) {
    backend.enqueue("POST", "/functions/v1/init-recording", CannedResponse::json(200, R"({"recording_id":"r1"})"));
    const auto client = makeClient(tokens);

    // The flag is true and no mode is given, so the user's token is the bearer that the checks
    // below expect.
    const auto answer = client.postRaw("init-recording", nlohmann::json{{"user_id", "u1"}, {"meeting_name", "Weekly"}},
                                       true, std::nullopt, {}, 20);

    ASSERT_TRUE(answer.has_value()) << toString(answer.error());
    EXPECT_EQ(toString(*answer), R"({"recording_id":"r1"})");
    const auto received = backend.requests().at(0);
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/functions/v1/init-recording");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(received.header("apikey"), "anon-key");
    EXPECT_EQ(received.header("Authorization"), "Bearer user-token");
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(received.jsonBody(), (nlohmann::json{{"user_id", "u1"}, {"meeting_name", "Weekly"}}));
    // Timeout and cache flag do not appear on the wire, so they are read from the recorder.
    const auto sent = http->requests().at(0);
    EXPECT_EQ(sent.timeout, 20);
    EXPECT_FALSE(sent.bypassCache);
    // Content-Type, apikey and Authorization make three; a fourth header would mean that the
    // client added something unasked.
    EXPECT_EQ(sent.headers.size(), 3u);
}

TEST_F(FunctionClientTest, FunctionURLAppendsTheNameBelowFunctions) {
    // The base has a path and a trailing slash: the path must be kept and the join must give a
    // single slash. No request is sent, so the provider can be null.
    const auto client = makeClient(nullptr, "https://abc.supabase.co/base/");
    EXPECT_EQ(client.functionURL("finalize-recording"), "https://abc.supabase.co/base/functions/v1/finalize-recording");
    EXPECT_EQ(client.config().anonKey, "anon-key");
}

TEST_F(FunctionClientTest, TheAuthModeDecidesTheBearer) {
    struct Case {
        std::string name;
        std::optional<AuthMode> mode;
        bool authorized;
        bool withProvider;
        std::optional<std::string> userToken;
        std::optional<std::string> expectedBearer;  // none: fails unauthenticated, nothing sent
        // How often the provider must be asked for its current token. Calls that do not use a user
        // token must not ask at all.
        int tokenQuestions;
    };
    // A given mode outranks the flag. Without one, true behaves like required and false like
    // anonymous. When there is no user token, required fails and optional falls back to the anon
    // key.
    const std::vector<Case> cases = {
        {"no mode, not authorised", std::nullopt, false, true, "user-token", "anon-key", 0},
        {"no mode, authorised", std::nullopt, true, true, "user-token", "user-token", 1},
        {"no mode, authorised, no provider", std::nullopt, true, false, std::nullopt, std::nullopt, 0},
        {"no mode, authorised, signed out", std::nullopt, true, true, std::nullopt, std::nullopt, 1},
        {"required outranks the flag", AuthMode::required, false, true, "user-token", "user-token", 1},
        {"required, signed out", AuthMode::required, true, true, std::nullopt, std::nullopt, 1},
        {"required, no provider", AuthMode::required, true, false, std::nullopt, std::nullopt, 0},
        {"optional, signed in", AuthMode::optional, false, true, "user-token", "user-token", 1},
        {"optional, signed out", AuthMode::optional, false, true, std::nullopt, "anon-key", 1},
        {"optional, no provider", AuthMode::optional, true, false, std::nullopt, "anon-key", 0},
        {"anonymous outranks the flag", AuthMode::anonymous, true, true, "user-token", "anon-key", 0},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Queued only for cases that send. The backend is shared by all rounds, so an unused
        // answer would be served to a later case.
        if (item.expectedBearer) backend.enqueue("POST", "/functions/v1/f", CannedResponse::json(200, "{}"));
        // Built even when the case withholds it from the client, so that its count can be read and
        // must then be zero.
        auto provider = std::make_shared<StubAccessTokenProvider>(item.userToken);
        const auto client = makeClient(item.withProvider ? provider : nullptr);
        // The request count runs on across the cases, so "nothing sent" means unchanged rather
        // than zero.
        const std::size_t before = backend.requestCount();

        const auto answer = call(client, item.mode, item.authorized);

        EXPECT_EQ(provider->currentCalls(), item.tokenQuestions);
        if (!item.expectedBearer) {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), APIError::unauthenticated());
            EXPECT_EQ(backend.requestCount(), before);
            continue;
        }
        ASSERT_TRUE(answer.has_value()) << toString(answer.error());
        EXPECT_EQ(backend.requests().back().header("Authorization"), "Bearer " + *item.expectedBearer);
    }
    // Neither a missing token nor a successful call leaves a warning.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(FunctionClientTest, A401IsSentOnceMoreWithARefreshedTokenWhenTheCallQualifies) {
    struct Case {
        std::string name;
        std::optional<AuthMode> mode;
        bool withProvider;
        std::optional<std::string> userToken;
        std::optional<std::string> refreshed;
        int secondStatus;
        // One bearer for each request expected at the server, in order; the length of the list
        // therefore also fixes how many requests are sent.
        std::vector<std::string> expectedBearers;
        int refreshQuestions;
        std::optional<int> failedStatus;  // none: the second answer's body comes back
        std::vector<std::string> expectedWarnings;
    };
    // In the first row, "old" gets a 401, the provider gives "fresh", and the second request is
    // accepted. A second 401 ends the call without another refresh. A call qualifies by its mode
    // and by having a provider, not by the bearer it first carried: an optional call sent with the
    // anon key still refreshes.
    const std::vector<Case> cases = {
        {"refreshed, then accepted", AuthMode::required, true, "old", "fresh", 200, {"old", "fresh"}, 1, std::nullopt,
         {retryWarning}},
        {"refreshed, then refused again", AuthMode::required, true, "old", "fresh", 401, {"old", "fresh"}, 1, 401,
         {retryWarning, "f failed: HTTP 401 code=-"}},
        {"no refreshed token", AuthMode::required, true, "old", std::nullopt, 200, {"old"}, 1, 401,
         {"f failed: HTTP 401 code=-"}},
        {"optional sent anonymously still refreshes", AuthMode::optional, true, std::nullopt, "fresh", 200,
         {"anon-key", "fresh"}, 1, std::nullopt, {retryWarning}},
        {"optional without provider", AuthMode::optional, false, std::nullopt, "fresh", 200, {"anon-key"}, 0, 401,
         {"f failed: HTTP 401 code=-"}},
        {"anonymous is never resent", AuthMode::anonymous, true, "old", "fresh", 200, {"anon-key"}, 0, 401,
         {"f failed: HTTP 401 code=-"}},
        {"no mode and not authorised is never resent", std::nullopt, true, "old", "fresh", 200, {"anon-key"}, 0, 401,
         {"f failed: HTTP 401 code=-"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // A server for each case, because cases without a resend leave the second answer in the
        // queue.
        TestBackend server;
        // An empty error body gives no code, which is why the expected log lines end in "code=-".
        server.enqueue("POST", "/functions/v1/f", CannedResponse::json(401, ""));
        server.enqueue("POST", "/functions/v1/f", CannedResponse::json(item.secondStatus, R"({"second":true})"));
        auto provider = std::make_shared<StubAccessTokenProvider>(item.userToken, item.refreshed);
        // A separate log for each case, so that its full contents can be compared.
        auto log = std::make_shared<CoreLogger>(std::make_shared<ManualClock>(), 100);
        const SupabaseFunctionClient client(BackendConfig{server.baseURL(), "anon-key"},
                                            std::make_shared<CurlHTTPClient>(),
                                            item.withProvider ? provider : nullptr, log);

        const auto answer = call(client, item.mode);

        const auto received = server.requests();
        // Stops on a wrong count before the loop indexes expectedBearers with the same positions.
        ASSERT_EQ(received.size(), item.expectedBearers.size());
        for (std::size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(received[i].header("Authorization"), "Bearer " + item.expectedBearers[i]);
            // The resend must repeat the payload unchanged; only the bearer may differ.
            EXPECT_EQ(received[i].body, received[0].body);
        }
        EXPECT_EQ(provider->refreshCalls(), item.refreshQuestions);
        if (item.failedStatus) {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().httpStatus(), *item.failedStatus);
        } else {
            ASSERT_TRUE(answer.has_value()) << toString(answer.error());
            EXPECT_EQ(toString(*answer), R"({"second":true})");
        }
        std::vector<std::string> logged;
        for (const auto& entry : log->allEntries()) {
            // All entries are read, not just warnings, so a line at another level would also fail
            // the case.
            EXPECT_EQ(entry.level, LogLevel::warn);
            logged.push_back(entry.message);
        }
        EXPECT_EQ(logged, item.expectedWarnings);
    }
}

TEST_F(FunctionClientTest, ExtraHeadersWinButTheResendCarriesTheRefreshedBearer) {
    backend.enqueue("POST", "/functions/v1/f", CannedResponse::json(401, ""));
    backend.enqueue("POST", "/functions/v1/f", CannedResponse::json(200, "{}"));
    tokens->setRefreshed("fresh");
    const auto client = makeClient(tokens);
    // Three of these collide with headers that the client sets itself, and one is new. The
    // caller's value must win in each collision.
    const HTTPHeaders extra = {{"Authorization", "Bearer custom"},
                               {"Content-Type", "text/plain"},
                               {"apikey", "other-key"},
                               {"x-recording-secret", "s3cret"}};

    ASSERT_TRUE(call(client, AuthMode::required, false, extra).has_value());

    const auto received = backend.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer custom");
    // On the resend the refreshed bearer replaces even the caller's Authorization; otherwise the
    // request would repeat the value that was just refused. The other extras stay as they were.
    EXPECT_EQ(received[1].header("Authorization"), "Bearer fresh");
    for (const auto& request : received) {
        EXPECT_EQ(request.header("Content-Type"), "text/plain");
        EXPECT_EQ(request.header("apikey"), "other-key");
        EXPECT_EQ(request.header("x-recording-secret"), "s3cret");
    }
    const auto sent = http->requests();
    EXPECT_EQ(sent[1].timeout, sent[0].timeout);
    EXPECT_EQ(sent[1].body, sent[0].body);
}

TEST_F(FunctionClientTest, OnlyStatuses200To299Succeed) {
    for (const int status : {200, 204, 299}) {
        const std::string body = status == 204 ? "" : "ok";
        backend.enqueue("POST", "/functions/v1/f", CannedResponse::text(status, body));
        const auto answer = call(makeClient(tokens), AuthMode::anonymous);
        ASSERT_TRUE(answer.has_value()) << status;
        EXPECT_EQ(toString(*answer), body);
    }
    backend.enqueue("POST", "/functions/v1/f", CannedResponse::text(300, "moved"));
    // 300 is the first status above the success range. A plain text body becomes the message, with
    // no code.
    EXPECT_EQ(call(makeClient(tokens), AuthMode::anonymous).error(), APIError::http(300, std::nullopt, "moved"));
}

TEST_F(FunctionClientTest, AnAnswerThatIsNotHTTPFailsWithStatusZero) {
    RawReplyServer raw("garbage");
    // The raw server replaces the fixture's backend; its reply has no status line.
    const auto answer = call(makeClient(tokens, raw.baseURL()), AuthMode::anonymous);
    ASSERT_FALSE(answer.has_value());
    // The HTTP client reports such a reply as an answer with status 0. That lies outside 200 to
    // 299, so it becomes an http error with the raw text as its message, not a network error.
    EXPECT_EQ(answer.error(), APIError::http(0, std::nullopt, "garbage"));
    EXPECT_EQ(warnings(), std::vector<std::string>{"f failed: HTTP 0 code=-"});
}

TEST_F(FunctionClientTest, FailedAnswersAreReadAsBackendErrorBodies) {
    // Longer than the 300 bytes that are kept of a body used as the message.
    const std::string longText(1000, 'x');
    struct Case {
        std::string body;
        std::optional<std::string> code;
        std::optional<std::string> message;
    };
    // error_code wins over code, and message over error. A body without known fields, one whose
    // code is not a string, and one that is not an object are used whole as the message. In the
    // 299-letter row, "é" takes two bytes in UTF-8, so a cut at 300 splits it and no message is
    // left. An empty body gives an empty message, not a missing one.
    const std::vector<Case> cases = {
        {R"({"error_code":"EC","code":"C","message":"M","error":"E"})", "EC", "M"},
        {R"({"code":"C","error":"E"})", "C", "E"},
        {R"({"reason":"R"})", std::nullopt, R"({"reason":"R"})"},
        {R"({"code":42,"message":"M"})", std::nullopt, R"({"code":42,"message":"M"})"},
        {R"(["error"])", std::nullopt, R"(["error"])"},
        {"Internal failure", std::nullopt, "Internal failure"},
        {longText, std::nullopt, longText.substr(0, 300)},
        {std::string(299, 'a') + "é", std::nullopt, std::nullopt},
        {"", std::nullopt, ""},
    };
    for (const auto& item : cases) {
        // Shortened so that the long rows do not flood the failure output.
        SCOPED_TRACE(item.body.substr(0, 60));
        backend.enqueue("POST", "/functions/v1/f", CannedResponse::text(500, item.body));
        // This mode allows a refresh, but a 500 does not lead to one: only the one queued answer
        // is used.
        const auto answer = call(makeClient(tokens), AuthMode::required);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), APIError::http(500, item.code, item.message));
        EXPECT_EQ(warnings().back(), "f failed: HTTP 500 code=" + item.code.value_or("-"));
    }
}

TEST_F(FunctionClientTest, TransportFailuresBecomeTimeoutCancelledOrNetwork) {
    const auto client = makeClient(tokens);

    backend.enqueue("POST", "/functions/v1/f", CannedResponse::held());
    // The held answer outlasts the 0.2 seconds, so the timeout ends the call.
    const auto timedOut = client.postRaw("f", nlohmann::json::object(), false, AuthMode::anonymous, {}, 0.2);
    EXPECT_EQ(timedOut.error(), APIError::timeout());

    backend.enqueue("POST", "/functions/v1/f", CannedResponse::held());
    std::promise<std::expected<Bytes, APIError>> outcome;
    auto result = outcome.get_future();
    // The timed-out request above has already been counted, so the wait below must be for one more
    // than this.
    const std::size_t before = backend.requestCount();
    Task task([&] { outcome.set_value(call(client, AuthMode::anonymous)); });
    // Makes sure that the cancellation hits a running transfer.
    ASSERT_TRUE(backend.waitForRequests(before + 1));
    task.cancelAndJoin();
    EXPECT_EQ(result.get().error(), APIError::cancelled());

    // Nothing is expected to listen on port 1, so the connection is refused; a failure that is
    // neither timeout nor cancellation becomes network and keeps a text.
    const auto refused = call(makeClient(tokens, "http://127.0.0.1:1"), AuthMode::anonymous);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), APIError::Kind::network);
    EXPECT_FALSE(refused.error().text().empty());
    // A transport failure goes to the caller without a log line, unlike an answer with a failing
    // status.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(FunctionClientTest, ABodyThatCannotBeEncodedIsNeverSent) {
    const auto client = makeClient(tokens);
    // JSON cannot express NaN, and nlohmann would write it as null. The call must report an
    // encoding error instead of sending a changed value.
    const auto answer = client.postRaw("f", nlohmann::json{{"level", std::numeric_limits<double>::quiet_NaN()}},
                                       true, std::nullopt, {}, 10);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind(), APIError::Kind::encoding);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(FunctionClientTest, RefusesABackendAddressThatIsNotSecure) {
    const auto client = makeClient(tokens, "http://backend.example.com");
    const auto answer = call(client, AuthMode::anonymous);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind(), APIError::Kind::network);
    // The recorder saw no request, so the address is refused before the HTTP client is called.
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(FunctionClientTest, PostDecodesTheAnswer) {
    const auto client = makeClient(tokens);
    backend.enqueue("POST", "/functions/v1/f", CannedResponse::json(200, R"({"n":7})"));
    const auto decoded = client.post<Answer>("f", nlohmann::json::object(), true, std::nullopt, {}, 10);
    ASSERT_TRUE(decoded.has_value()) << toString(decoded.error());
    EXPECT_EQ(decoded->n, 7);

    // The first body is valid JSON without the key "n", the second is not JSON at all. Both end as
    // a decoding error whose text starts with the function name.
    for (const std::string body : {R"({"m":7})", "not json"}) {
        backend.enqueue("POST", "/functions/v1/f", CannedResponse::json(200, body));
        const auto failed = client.post<Answer>("f", nlohmann::json::object(), true, std::nullopt, {}, 10);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().kind(), APIError::Kind::decoding);
        EXPECT_TRUE(failed.error().text().starts_with("f: ")) << failed.error().text();
    }
    // Decoding errors are not logged either; the status of these answers was 200.
    EXPECT_TRUE(warnings().empty());
}

}  // namespace
