/*
 * Runs the email change service over real HTTP against a local test backend that hands out queued
 * answers and records what it receives. Sending and cancelling go through the function client, the
 * status through the REST client, and both take their token from one stub. Each test queues its
 * answers before the call that uses them, then checks the result and the recorded requests. The
 * last test puts a controller with a manual clock on top and follows a change from sending to
 * confirmation.
 */
#include "KavrelCore/Account/EmailChangeController.hpp"
#include "KavrelCore/Account/LiveEmailChangeService.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

using namespace kavrel;
using namespace kavrel::test;

namespace {

constexpr const char* sendPath = "/functions/v1/send-email-change";
constexpr const char* cancelPath = "/functions/v1/cancel-email-change";
constexpr const char* statusPath = "/rest/v1/rpc/get_email_change_status";

class LiveEmailChangeServiceTest : public ::testing::Test {
protected:
    // Members are initialised in this order: config needs the backend's address, and service needs
    // config, http, tokens and logger, so none of them can move below its user.
    TestBackend backend;
    std::shared_ptr<HTTPClient> http = std::make_shared<CurlHTTPClient>();
    // Both clients hold this same provider, so clearing its token in a test affects send, cancel
    // and status alike.
    std::shared_ptr<StubAccessTokenProvider> tokens = std::make_shared<StubAccessTokenProvider>("user-token");
    std::shared_ptr<CoreLogger> logger = std::make_shared<CoreLogger>(std::make_shared<ManualClock>(), 2000);
    BackendConfig config{backend.baseURL(), "anon-key"};
    std::shared_ptr<LiveEmailChangeService> service = std::make_shared<LiveEmailChangeService>(
        std::make_shared<SupabaseFunctionClient>(config, http, tokens, logger),
        std::make_shared<SupabaseRestClient>(config, http, tokens));

    // Queues one answer and makes one send. An empty result means the send was accepted, so
    // comparing with nullopt in the tests checks for success, not for an error without a message.
    std::optional<EmailChangeError> sendError(const CannedResponse& answer) {
        backend.enqueue("POST", sendPath, answer);
        const auto sent = service->sendEmailChange("new@example.com", std::nullopt);
        if (sent) return std::nullopt;
        return sent.error();
    }
};

}  // namespace

TEST_F(LiveEmailChangeServiceTest, SendPostsCamelCaseKeysWithTheUserToken) {
    backend.enqueue("POST", sendPath, CannedResponse::json(200, R"({"ok":true})"));
    ASSERT_TRUE(service->sendEmailChange("new@example.com", "geheim"));
    backend.enqueue("POST", sendPath, CannedResponse::json(200, R"({"ok":true})"));
    ASSERT_TRUE(service->sendEmailChange("new@example.com", std::nullopt));

    const auto requests = backend.requests("POST", sendPath);
    ASSERT_EQ(requests.size(), 2u);
    // The bodies are compared as exact text. Without a password the key is left out altogether,
    // not sent as null.
    EXPECT_EQ(requests[0].body, R"({"newEmail":"new@example.com","password":"geheim"})");
    EXPECT_EQ(requests[1].body, R"({"newEmail":"new@example.com"})");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer user-token");
    EXPECT_EQ(requests[0].header("apikey"), "anon-key");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST_F(LiveEmailChangeServiceTest, SendReadsTheAnswerAndMapsRefusals) {
    using enum EmailChangeErrorCode;
    // A 200 counts as accepted unless its body clearly refuses: plain text, an empty body and
    // members of the wrong type, such as "yes" for ok, do not turn it into a failure.
    EXPECT_EQ(sendError(CannedResponse::text(200, "accepted")), std::nullopt);
    EXPECT_EQ(sendError(CannedResponse::json(200, "")), std::nullopt);
    EXPECT_EQ(sendError(CannedResponse::json(200, R"({"ok":"yes","error":5})")), std::nullopt);
    EXPECT_EQ(sendError(CannedResponse::json(200, R"({"ok":false})")), (EmailChangeError{generic, std::nullopt}));
    // An error text refuses the send even beside ok true. It is both classified and kept as the
    // message.
    EXPECT_EQ(sendError(CannedResponse::json(200, R"({"ok":true,"error":"same_email"})")),
              (EmailChangeError{sameEmail, "same_email"}));
    // The reason only steers the choice between the two reauth codes; the message remains the
    // error text.
    EXPECT_EQ(sendError(CannedResponse::json(200, R"({"ok":false,"error":"reauth_required","reason":"oauth"})")),
              (EmailChangeError{reauthOAuth, "reauth_required"}));

    // A refused call: the code decides, else the message; a listed status first.
    EXPECT_EQ(sendError(CannedResponse::json(400, R"({"error_code":"same_email","message":"Zelfde adres"})")),
              (EmailChangeError{sameEmail, "Zelfde adres"}));
    EXPECT_EQ(sendError(CannedResponse::json(400, R"({"code":"email_exists","message":"taken"})")),
              (EmailChangeError{emailInUse, "taken"}));
    EXPECT_EQ(sendError(CannedResponse::json(400, R"({"message":"Wachtwoord onjuist"})")),
              (EmailChangeError{wrongPassword, "Wachtwoord onjuist"}));
    // Status 409 outranks the same_email code in the body, where the same code under 400 gave
    // sameEmail above.
    EXPECT_EQ(sendError(CannedResponse::json(409, R"({"error_code":"same_email"})")).value().code, emailInUse);
    EXPECT_EQ(sendError(CannedResponse::json(429, "{}")).value().code, rateLimited);
    // A body that is not JSON becomes the message as it stands. The "rate" inside "generate" must
    // not make this rateLimited.
    EXPECT_EQ(sendError(CannedResponse::text(500, "could not generate link")).value(),
              (EmailChangeError{generic, "could not generate link"}));
}

TEST_F(LiveEmailChangeServiceTest, SendWithoutTokenIsUnauthorizedAndSendsNothing) {
    // Clearing the token after the fixture is built works because the clients ask the provider for
    // it at call time.
    tokens->setCurrent(std::nullopt);
    const auto sent = service->sendEmailChange("new@example.com", std::nullopt);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), (EmailChangeError{EmailChangeErrorCode::unauthorized, std::nullopt}));
    // The count covers every path, so it also shows that no request went elsewhere.
    EXPECT_EQ(backend.requestCount(), 0u);

    const auto cancelled = service->cancel();
    ASSERT_FALSE(cancelled);
    // Cancel can fail with either of two error types. A missing token arrives as the APIError
    // itself, whereas send folds it into an EmailChangeError with the code unauthorized.
    EXPECT_EQ(std::get<APIError>(cancelled.error()), APIError::unauthenticated());
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(LiveEmailChangeServiceTest, ATransportFailureIsGenericForSendAndPassedOnByCancel) {
    // Nothing is expected to listen on this loopback port, so the connection fails before any HTTP
    // status exists.
    const BackendConfig closed{"http://127.0.0.1:9", "anon-key"};
    LiveEmailChangeService unreachable(std::make_shared<SupabaseFunctionClient>(closed, http, tokens, logger),
                                       std::make_shared<SupabaseRestClient>(closed, http, tokens));
    const auto sent = unreachable.sendEmailChange("new@example.com", std::nullopt);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, EmailChangeErrorCode::generic);
    // Unlike the missing token, which carries no message, a transport failure must bring some text
    // along. Its wording is left open, as it may differ between systems.
    EXPECT_TRUE(sent.error().message && !sent.error().message->empty());

    const auto cancelled = unreachable.cancel();
    ASSERT_FALSE(cancelled);
    // Checked before std::get, which would throw if the variant held the other error type.
    ASSERT_TRUE(std::holds_alternative<APIError>(cancelled.error()));
    EXPECT_EQ(std::get<APIError>(cancelled.error()).kind(), APIError::Kind::network);
}

TEST_F(LiveEmailChangeServiceTest, CancelPostsAnEmptyObjectAndMapsRefusals) {
    backend.enqueue("POST", cancelPath, CannedResponse::json(200, R"({"ok":true})"));
    ASSERT_TRUE(service->cancel());
    const auto requests = backend.requests("POST", cancelPath);
    ASSERT_EQ(requests.size(), 1u);
    // Cancel has no arguments but still posts an empty JSON object, not an empty body.
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer user-token");

    backend.enqueue("POST", cancelPath, CannedResponse::json(410, R"({"error":"link verlopen"})"));
    const auto refused = service->cancel();
    ASSERT_FALSE(refused);
    // The server's refusal arrives as the other alternative, EmailChangeError. Here 410 alone
    // already gives expired, and the error text is kept as the message.
    EXPECT_EQ(std::get<EmailChangeError>(refused.error()), (EmailChangeError{EmailChangeErrorCode::expired, "link verlopen"}));

    // A 200 with ok false is a refusal too; its text matches no known phrase, so the code is
    // generic.
    backend.enqueue("POST", cancelPath, CannedResponse::json(200, R"({"ok":false,"error":"nothing pending"})"));
    const auto notOk = service->cancel();
    ASSERT_FALSE(notOk);
    EXPECT_EQ(std::get<EmailChangeError>(notOk.error()).code, EmailChangeErrorCode::generic);
}

TEST_F(LiveEmailChangeServiceTest, StatusCallsTheProcedureAndReadsItsAnswer) {
    backend.enqueue("POST", statusPath,
                    CannedResponse::json(200, R"([{"pending_email":"new@example.com","confirm_status":1,"sent_at":"2025-03-14T09:26:53Z"}])"));
    const auto status = service->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (EmailChangeStatus{"new@example.com", 1, CoreJSON::parseDate("2025-03-14T09:26:53Z")}));
    const auto request = backend.requests("POST", statusPath).at(0);
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("Authorization"), "Bearer user-token");

    backend.enqueue("POST", statusPath, CannedResponse::json(200, "[]"));
    // An empty list is a successful answer meaning no pending change, in contrast to the
    // unreadable page that follows.
    EXPECT_EQ(service->status(), EmailChangeStatus::none());

    backend.enqueue("POST", statusPath, CannedResponse::text(200, "<html>proxy</html>"));
    const auto unreadable = service->status();
    ASSERT_FALSE(unreadable);
    // The status was 200, so the failure is reported as decoding and not as an HTTP error.
    EXPECT_EQ(unreadable.error().kind(), APIError::Kind::decoding);

    backend.enqueue("POST", statusPath, CannedResponse::json(500, "boom"));
    const auto failed = service->status();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().httpStatus(), 500);

    tokens->setCurrent(std::nullopt);
    EXPECT_EQ(service->status().error(), APIError::unauthenticated());
}

TEST_F(LiveEmailChangeServiceTest, TheControllerPollsTheBackendUntilTheChangeIsConfirmed) {
    // Starts 7 seconds after the sent_at used in the replies, which is what makes the cooldown
    // below exact.
    auto clock = std::make_shared<ManualClock>(*CoreJSON::parseDate("2025-03-14T09:27:00Z"));
    // The callback captures these three by reference and may run on another thread. They are
    // declared before the controller, so they are destroyed after this function lets go of it.
    std::mutex lock;
    std::condition_variable done;
    std::optional<std::string> confirmed;
    auto controller = EmailChangeController::create(service, clock, [&](const std::string& address) {
        std::lock_guard guard(lock);
        confirmed = address;
        done.notify_all();
    });

    const char* pending = R"({"pending_email":"new@example.com","confirm_status":0,"sent_at":"2025-03-14T09:26:53Z"})";
    backend.enqueue("POST", sendPath, CannedResponse::json(200, R"({"ok":true})"));
    backend.enqueue("POST", statusPath, CannedResponse::json(200, pending));   // refresh after the send
    backend.enqueue("POST", statusPath, CannedResponse::text(502, "gateway"));  // first poll fails
    backend.enqueue("POST", statusPath, CannedResponse::text(200, "garbled"));  // second cannot be read
    backend.enqueue("POST", statusPath, CannedResponse::json(200, "[]"));      // third: confirmed

    ASSERT_TRUE(controller->start("new@example.com", "geheim"));
    // The cooldown counts from the server's sent_at, not from the call: 60 seconds less the 7
    // already passed leaves 53.
    EXPECT_DOUBLE_EQ(controller->resendCooldownRemaining(), 53);
    for (int poll = 1; poll <= 3; ++poll) {
        // Waits until the poller sleeps on the clock; advancing earlier could pass before there is
        // a sleeper to wake.
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(EmailChangeController::pollInterval);
        // The send and the refresh account for 2 requests, so poll 1 brings the total to 3 and
        // poll 3 to 5.
        ASSERT_TRUE(backend.waitForRequests(2 + poll));
        // The failed and the garbled poll must leave the pending address in place; only a readable
        // empty status ends the change.
        if (poll < 3) {
            EXPECT_EQ(controller->currentStatus().pendingEmail, "new@example.com");
        }
    }
    std::unique_lock guard(lock);
    // The predicate covers a callback that ran before this wait began, when its notification would
    // already be gone.
    ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return confirmed.has_value(); }));
    EXPECT_EQ(confirmed, "new@example.com");
    EXPECT_EQ(controller->currentStatus(), EmailChangeStatus::none());
    // One refresh after the send plus three polls; a fifth status request would mean the polling
    // went on after confirmation.
    EXPECT_EQ(backend.requests("POST", statusPath).size(), 4u);
}
