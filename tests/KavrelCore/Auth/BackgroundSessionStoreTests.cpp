#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "tests/support/GatedReadStore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <optional>
#include <thread>

using namespace kavrel;
using kavrel::test::GatedReadStore;
using namespace std::chrono_literals;

namespace {

AuthSession sessionNumber(int n) {
    return AuthSession{"access-" + std::to_string(n), "refresh-" + std::to_string(n), 1000.0 + n,
                       AuthUser{"u", "u@example.com", std::nullopt, std::nullopt}};
}

/// A store whose writes block until the test opens it, recording every write it receives.
class SlowStore final : public SessionStore {
public:
    std::optional<AuthSession> load() override {
        std::lock_guard guard(lock_);
        return session_;
    }
    void save(const AuthSession& session) override { write("save " + session.accessToken, session); }
    void clear() override { write("clear", std::nullopt); }
    /// Like a cancelled prompt: the blocked write ends, and later ones pass at once.
    void abandonWaits() override {
        abandoned = true;
        open();
    }
    std::atomic<bool> abandoned{false};

    void open() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool waitForWrites(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return writes_.size() >= count; });
    }
    std::vector<std::string> writes() {
        std::lock_guard guard(lock_);
        return writes_;
    }
    std::thread::id writerThread;

private:
    void write(std::string what, std::optional<AuthSession> session) {
        std::unique_lock guard(lock_);
        writerThread = std::this_thread::get_id();
        writes_.push_back(std::move(what));
        changed_.notify_all();
        changed_.wait(guard, [&] { return open_; });
        session_ = std::move(session);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<std::string> writes_;
    std::optional<AuthSession> session_;
};

}  // namespace

TEST(BackgroundSessionStore, WritesReturnAtOnceAndOnlyTheNewestWaitingWriteIsKept) {
    auto slow = std::make_shared<SlowStore>();
    BackgroundSessionStore store(slow);

    store.save(sessionNumber(1));
    ASSERT_TRUE(slow->waitForWrites(1));  // the first write is under way and blocked
    store.save(sessionNumber(2));
    store.clear();
    store.save(sessionNumber(3));
    EXPECT_EQ(slow->writes(), std::vector<std::string>{"save access-1"});
    EXPECT_NE(slow->writerThread, std::this_thread::get_id());

    slow->open();
    ASSERT_TRUE(store.flush(std::chrono::seconds(10)));
    EXPECT_EQ(slow->writes(), (std::vector<std::string>{"save access-1", "save access-3"}));
    EXPECT_EQ(store.load(), sessionNumber(3));
}

TEST(BackgroundSessionStore, LoadSeesTheWritesHandedOverBeforeIt) {
    auto inner = std::make_shared<InMemorySessionStore>(sessionNumber(1));
    BackgroundSessionStore store(inner);
    EXPECT_EQ(store.load(), sessionNumber(1));
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(sessionNumber(2));
    EXPECT_EQ(store.load(), sessionNumber(2));
}

TEST(BackgroundSessionStore, APendingSignOutStillReachesTheStoreWhenItIsDestroyed) {
    auto slow = std::make_shared<SlowStore>();
    std::thread opener;
    {
        BackgroundSessionStore store(slow);
        store.save(sessionNumber(1));
        ASSERT_TRUE(slow->waitForWrites(1));
        store.clear();
        // Opened while the store is being destroyed, with the sign-out still waiting.
        opener = std::thread([slow] {
            std::this_thread::sleep_for(20ms);
            slow->open();
        });
    }
    opener.join();
    EXPECT_EQ(slow->writes(), (std::vector<std::string>{"save access-1", "clear"}));
    EXPECT_EQ(slow->load(), std::nullopt);
}

namespace {

/// Set from the worker, waited for by the test.
struct Signal {
    std::mutex lock;
    std::condition_variable changed;
    bool raised = false;

    void raise() {
        {
            std::lock_guard guard(lock);
            raised = true;
        }
        changed.notify_all();
    }
    bool wait() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return raised; });
    }
    bool isRaised() {
        std::lock_guard guard(lock);
        return raised;
    }
};

}  // namespace

TEST(BackgroundSessionStore, APreloadReadsOnTheWorkerAndTheNextLoadTakesItsAnswer) {
    auto inner = std::make_shared<GatedReadStore>(sessionNumber(1));
    Signal loaded;  // outlives the store, whose worker raises it
    BackgroundSessionStore store(inner);

    store.preload([&] { loaded.raise(); });
    ASSERT_TRUE(inner->waitForReads(1));
    EXPECT_NE(inner->readerThread(), std::this_thread::get_id());
    EXPECT_FALSE(loaded.isRaised());  // the read still waits for the keyring

    inner->open();
    ASSERT_TRUE(loaded.wait());
    EXPECT_EQ(store.load(), sessionNumber(1));
    EXPECT_EQ(inner->reads(), 1);  // answered from the read ahead
    EXPECT_EQ(store.load(), sessionNumber(1));
    EXPECT_EQ(inner->reads(), 2);  // the answer is taken once; later loads read again
}

TEST(BackgroundSessionStore, ALoadWaitsForAPreloadStillUnderWay) {
    auto inner = std::make_shared<GatedReadStore>(sessionNumber(1));
    BackgroundSessionStore store(inner);
    store.preload({});
    ASSERT_TRUE(inner->waitForReads(1));

    std::optional<AuthSession> answer;
    std::thread loader([&] { answer = store.load(); });
    inner->open();
    loader.join();
    EXPECT_EQ(answer, sessionNumber(1));
    EXPECT_EQ(inner->reads(), 1);
}

TEST(BackgroundSessionStore, APreloadAskedWhileOneIsUnderWayIsToldItsAnswerWithoutASecondRead) {
    auto inner = std::make_shared<GatedReadStore>(sessionNumber(1));
    Signal loaded;  // outlives the store, whose worker raises it
    BackgroundSessionStore store(inner);
    store.preload({});  // the read started before anyone waits for it
    ASSERT_TRUE(inner->waitForReads(1));

    store.preload([&] { loaded.raise(); });
    EXPECT_FALSE(loaded.isRaised());
    inner->open();
    ASSERT_TRUE(loaded.wait());
    EXPECT_EQ(store.load(), sessionNumber(1));
    EXPECT_EQ(inner->reads(), 1);
}

TEST(BackgroundSessionStore, APreloadAskedOnceTheAnswerIsInIsToldAtOnceOnItsOwnThread) {
    auto inner = std::make_shared<GatedReadStore>(sessionNumber(1));
    inner->open();
    Signal first, again;  // outlive the store, whose worker raises them
    BackgroundSessionStore store(inner);
    store.preload([&] { first.raise(); });
    ASSERT_TRUE(first.wait());

    std::optional<std::thread::id> toldOn;
    store.preload([&] { toldOn = std::this_thread::get_id(); });
    EXPECT_EQ(toldOn, std::this_thread::get_id());
    EXPECT_EQ(store.load(), sessionNumber(1));
    EXPECT_EQ(inner->reads(), 1);

    // Once taken, the answer is gone: the next preload reads again.
    store.preload([&] { again.raise(); });
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(inner->reads(), 2);
}

TEST(BackgroundSessionStore, AStoreDestroyedWhileItsReadAheadWaitsGivesTheReadUp) {
    auto inner = std::make_shared<GatedReadStore>(sessionNumber(1));
    {
        BackgroundSessionStore store(inner);
        store.preload({});
        ASSERT_TRUE(inner->waitForReads(1));
    }  // never opened: the keyring's prompt is left unanswered
    EXPECT_TRUE(inner->abandoned());
}

TEST(BackgroundSessionStore, AWriteHandedOverDuringAPreloadMakesItsAnswerStale) {
    auto inner = std::make_shared<GatedReadStore>(sessionNumber(1));
    Signal loaded;  // outlives the store, whose worker raises it
    BackgroundSessionStore store(inner);
    store.preload([&] { loaded.raise(); });
    ASSERT_TRUE(inner->waitForReads(1));

    store.clear();  // a sign-out while the read is under way
    inner->open();
    ASSERT_TRUE(loaded.wait());
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(inner->reads(), 2);
}

TEST(BackgroundSessionStore, AFlushThatRunsOutOfTimeAbandonsTheStoresWaitAndReturns) {
    auto slow = std::make_shared<SlowStore>();
    BackgroundSessionStore store(slow);
    store.save(sessionNumber(1));
    ASSERT_TRUE(slow->waitForWrites(1));  // blocked, as on a keyring prompt nobody answers
    store.save(sessionNumber(2));

    EXPECT_FALSE(store.flush(50ms));
    EXPECT_TRUE(slow->abandoned);
    // Nothing waits any more: the newest write went through, and a later flush is prompt.
    EXPECT_EQ(slow->writes(), (std::vector<std::string>{"save access-1", "save access-2"}));
    EXPECT_TRUE(store.flush(10s));
}
