/*
 * Checks how TipsService loads tips, falls back on its cache and picks the window of tips to show.
 * A scripted backend returns whatever a test last assigned, and an in-memory store holds the
 * cached response and the on/off switch. A successful load is cached and reported; a failed one is
 * reported too and answers the cache. The window's start is drawn once per service, so tests that
 * need an exact order pass a start or use a list too short to rotate.
 */
#include "KavrelCore/Tips/TipsService.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <set>
#include <thread>

using namespace kavrel;

namespace {

class ScriptedTipsBackend final : public TipsBackend {
public:
    std::expected<TipsResponse, APIError> answer = TipsResponse{};
    std::expected<TipsResponse, APIError> fetchTips() override { return answer; }
};

// Ids follow the place in the input, not the order value: {3, 1, 2} gives t1, t2 and t3 with those
// orders, so sorting shows up as t2, t3, t1.
TipsResponse tipsWithOrders(std::initializer_list<int> orders) {
    TipsResponse response;
    int n = 0;
    for (const int order : orders) {
        response.tips.push_back({"t" + std::to_string(++n), "tip " + std::to_string(n), order, {}});
    }
    return response;
}

std::vector<std::string> ids(const std::vector<DashboardTip>& tips) {
    std::vector<std::string> out;
    for (const auto& tip : tips) out.push_back(tip.id);
    return out;
}

class TipsServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryKeyValueStore> store = std::make_shared<InMemoryKeyValueStore>();
    std::shared_ptr<ScriptedTipsBackend> backend = std::make_shared<ScriptedTipsBackend>();
    TipsService service{backend, store};
    std::mutex eventsLock;
    std::vector<std::string> events;

    void SetUp() override {
        service.setOnEvent([this](const std::string& line) {
            std::lock_guard guard(eventsLock);
            events.push_back(line);
        });
    }
    // Writes the cache in the form and under the key the service reads, so a test can have one
    // without a successful load first.
    void storeCache(const TipsResponse& response) {
        const auto text = nlohmann::json(response).dump();
        store->setData(std::vector<std::uint8_t>(text.begin(), text.end()), TipsService::cacheKey);
    }
};

}  // namespace

TEST_F(TipsServiceTest, SwitchDefaultsToOn) {
    EXPECT_TRUE(service.tipsEnabled());
    service.setTipsEnabled(false);
    EXPECT_FALSE(service.tipsEnabled());
    EXPECT_EQ(store->boolForKey(TipsService::enabledKey), false);
}

TEST_F(TipsServiceTest, VisibleTipsSortStablyAndRotateAWindowOfFour) {
    EXPECT_TRUE(service.visibleTips(TipsResponse{}).empty());

    auto three = tipsWithOrders({3, 1, 2});
    // Three tips fit in the window of four, so they come back sorted but not rotated, even with no
    // start given.
    EXPECT_EQ(ids(service.visibleTips(three)), (std::vector<std::string>{"t2", "t3", "t1"}));

    auto ties = tipsWithOrders({5, 1, 1});
    // t2 and t3 share order 1 and must keep their input order.
    EXPECT_EQ(ids(service.visibleTips(ties)), (std::vector<std::string>{"t2", "t3", "t1"}));

    const auto six = tipsWithOrders({1, 2, 3, 4, 5, 6});
    // The start is a zero-based index into the sorted list, taken modulo the count, and the window
    // wraps past the end. With six tips, 4 begins at t5, and 9 becomes 3 and begins at t4. A start
    // of -1 must become 5, though C++'s % would leave it at -1.
    EXPECT_EQ(ids(service.visibleTips(six, 4)), (std::vector<std::string>{"t5", "t6", "t1", "t2"}));
    EXPECT_EQ(ids(service.visibleTips(six, 9)), (std::vector<std::string>{"t4", "t5", "t6", "t1"}));
    EXPECT_EQ(ids(service.visibleTips(six, -1)), (std::vector<std::string>{"t6", "t1", "t2", "t3"}));
}

TEST_F(TipsServiceTest, TheDrawnStartHoldsForTheLifeOfTheService) {
    const auto five = tipsWithOrders({1, 2, 3, 4, 5});
    const auto first = service.visibleTips(five);
    ASSERT_EQ(first.size(), 4u);
    // Five tips allow five different starts, so a start drawn anew on each call would hardly give
    // the same window twenty times.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(service.visibleTips(five), first);

    // The same start, reduced modulo the new count: find it from the first window.
    const int start = std::stoi(first.front().id.substr(1)) - 1;
    // This holds only if the start was drawn within the first list's five. A raw draw of 6, say,
    // would give 1 for five tips but 6 for seven, and the windows would differ.
    const auto seven = tipsWithOrders({1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(service.visibleTips(seven), service.visibleTips(seven, start));
}

TEST_F(TipsServiceTest, ConcurrentFirstCallsAgreeOnOneStart) {
    const auto many = tipsWithOrders({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::mutex lock;
    std::set<std::string> firsts;
    std::vector<std::jthread> threads;
    // The service has not drawn its start yet, so eight threads race for the first draw. Ten tips
    // make it likely that a second draw would add another id to the set.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            const auto window = service.visibleTips(many);
            std::lock_guard guard(lock);
            firsts.insert(window.front().id);
        });
    }
    // Destroying the jthreads joins them, so firsts is complete and no longer written to when it
    // is read.
    threads.clear();
    EXPECT_EQ(firsts.size(), 1u);
}

TEST_F(TipsServiceTest, SuccessfulLoadIsCachedAndReported) {
    TipsResponse answer = tipsWithOrders({1, 2, 3, 4, 5});
    answer.segment = "starter";
    backend->answer = answer;
    EXPECT_EQ(service.loadTips(), answer);
    EXPECT_EQ(service.cachedResponse(), answer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "get-tips ok: segment=starter tips=5 meetingCount=-");

    // Swaps which of the two optional values is absent; the absent one is reported as a dash.
    answer.segment.reset();
    answer.meetingCount = 12;
    backend->answer = answer;
    service.loadTips();
    EXPECT_EQ(events.back(), "get-tips ok: segment=- tips=5 meetingCount=12");
}

TEST_F(TipsServiceTest, FailedLoadAnswersTheCacheOrNothing) {
    backend->answer = std::unexpected(APIError::unauthenticated());
    EXPECT_EQ(service.loadTips(), std::nullopt);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("get-tips faalde (")) << events[0];
    EXPECT_TRUE(events[0].ends_with(") — cache: leeg")) << events[0];

    // The backend still fails and only the cache is new. It is answered whole, all seven tips,
    // because cutting to a window is left to visibleTips.
    const auto cached = tipsWithOrders({1, 2, 3, 4, 5, 6, 7});
    storeCache(cached);
    EXPECT_EQ(service.loadTips(), cached);
    EXPECT_TRUE(events.back().ends_with(") — cache: 7 tips")) << events.back();
    EXPECT_EQ(service.cachedResponse(), cached);
}

TEST_F(TipsServiceTest, UnreadableCacheCountsAsNone) {
    // Valid JSON, but without the required tips, so it doesn't decode and the failed load below
    // has nothing to fall back on.
    const std::string junk = R"({"segment":"x"})";
    store->setData(std::vector<std::uint8_t>(junk.begin(), junk.end()), TipsService::cacheKey);
    EXPECT_EQ(service.cachedResponse(), std::nullopt);
    backend->answer = std::unexpected(APIError::timeout());
    EXPECT_EQ(service.loadTips(), std::nullopt);
    EXPECT_TRUE(store->dataForKey(TipsService::cacheKey));  // left in place
}

TEST_F(TipsServiceTest, WithoutHandlerNothingIsReported) {
    // Replaces the handler from SetUp with an empty one, which a load must not try to call.
    service.setOnEvent(nullptr);
    backend->answer = tipsWithOrders({1});
    EXPECT_TRUE(service.loadTips());
    EXPECT_TRUE(events.empty());
}
