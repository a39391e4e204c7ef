/*
 * Runs the live tips backend through the real HTTP client against a test server, so the request
 * sent and the decoding of its answer are checked together. A test queues its canned answers first
 * and then calls fetchTips, directly or through TipsService. The token provider is shared with the
 * client, so a test can take the token away after the client is built.
 */
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "KavrelCore/Tips/LiveTipsBackend.hpp"
#include "KavrelCore/Tips/TipsService.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using namespace kavrel::test;

namespace {

constexpr const char* tipsPath = "/functions/v1/get-tips";

class LiveTipsBackendTest : public ::testing::Test {
protected:
    // Declared before tips, whose initialiser needs the server's address and the token provider;
    // members are built in declaration order.
    TestBackend backend;
    std::shared_ptr<StubAccessTokenProvider> tokens = std::make_shared<StubAccessTokenProvider>("user-token");
    std::shared_ptr<LiveTipsBackend> tips = std::make_shared<LiveTipsBackend>(std::make_shared<SupabaseFunctionClient>(
        BackendConfig{backend.baseURL(), "anon-key"}, std::make_shared<CurlHTTPClient>(), tokens,
        std::make_shared<CoreLogger>(std::make_shared<ManualClock>(), 100)));
};

}  // namespace

TEST_F(LiveTipsBackendTest, PostsAnEmptyObjectWithTheUserToken) {
    backend.enqueue("POST", tipsPath, CannedResponse::json(200, R"({"segment":"starter","tips":[{"id":"t1","body":"Hoi","sort_order":1}],"meeting_count":null})"));
    const auto answer = tips->fetchTips();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (TipsResponse{"starter", {{"t1", "Hoi", 1, {}}}, std::nullopt}));
    const auto request = backend.requests("POST", tipsPath).at(0);
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("Authorization"), "Bearer user-token");
    EXPECT_EQ(request.header("apikey"), "anon-key");
}

TEST_F(LiveTipsBackendTest, FailuresAndUndecodableAnswers) {
    // The tips member is required, so a 200 without it is a decoding error and not an empty list.
    backend.enqueue("POST", tipsPath, CannedResponse::json(200, R"({"segment":"starter"})"));
    const auto undecodable = tips->fetchTips();
    ASSERT_FALSE(undecodable);
    EXPECT_EQ(undecodable.error().kind(), APIError::Kind::decoding);
    EXPECT_TRUE(undecodable.error().text().starts_with("get-tips: ")) << undecodable.error().text();

    tokens->setCurrent(std::nullopt);
    EXPECT_EQ(tips->fetchTips().error(), APIError::unauthenticated());
    // The call without a token failed before anything was sent: the one request counted is the
    // undecodable one above.
    EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(LiveTipsBackendTest, TheServiceFallsBackToItsCacheWhenTheBackendFails) {
    auto store = std::make_shared<InMemoryKeyValueStore>();
    TipsService service(tips, store);
    std::vector<std::string> events;
    service.setOnEvent([&](const std::string& line) { events.push_back(line); });

    // Answers are served in the order queued, so the first load fills the cache and the second,
    // meeting the 500, has to answer from it.
    backend.enqueue("POST", tipsPath, CannedResponse::json(200, R"({"tips":[{"id":"t1","body":"Hoi","sort_order":1}]})"));
    backend.enqueue("POST", tipsPath, CannedResponse::json(500, R"({"error":"boom"})"));
    const auto fresh = service.loadTips();
    ASSERT_TRUE(fresh);
    const auto fallback = service.loadTips();
    EXPECT_EQ(fallback, fresh);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "get-tips ok: segment=- tips=1 meetingCount=-");
    EXPECT_TRUE(events[1].starts_with("get-tips faalde (")) << events[1];
    EXPECT_TRUE(events[1].ends_with(") — cache: 1 tips")) << events[1];
}
