/*
 * Checks how the session manager loads, refreshes, replaces and drops a session, also when calls
 * overlap on several threads. Time stands still until a test advances its manual clock. A refresh
 * goes from the manager to a refresher the test supplies, and its outcome is read back from the
 * manager's state, the store and the observers. The gated refresher holds a refresh open so that a
 * test can act in the middle of it: wait for the call, sign out or install another session,
 * release, then collect the result. The later tests use plain lambdas as refreshers instead.
 */
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

const Date sessionManagerStart = Date{} + std::chrono::seconds(1'700'000'000);

// `expiresIn` counts seconds from the fixed start time, so -100 gives a session that ran out 100
// seconds before the clock's first reading. Equal arguments build equal sessions, which lets the
// tests compare a whole session with a newly built one.
AuthSession sessionOf(const std::string& user, const std::string& tokens, double expiresIn) {
    return AuthSession{"access-" + tokens, "refresh-" + tokens, secondsSince1970(sessionManagerStart) + expiresIn,
                       AuthUser{user, user + "@example.com", std::nullopt, sessionManagerStart - 24h}};
}

/// Counts the writes that reach the store.
class CountingStore final : public SessionStore {
public:
    explicit CountingStore(std::optional<AuthSession> initial = std::nullopt) : inner_(std::move(initial)) {}
    std::optional<AuthSession> load() override { return inner_.load(); }
    void save(const AuthSession& session) override {
        ++saves;
        inner_.save(session);
    }
    // Counts every call, even when the inner store is already empty, so a repeated sign-out shows
    // up as a second clear.
    void clear() override {
        ++clears;
        inner_.clear();
    }
    // Atomic because the manager may write from a thread started by a test while the test thread
    // reads the count.
    std::atomic<int> saves{0};
    std::atomic<int> clears{0};

private:
    InMemorySessionStore inner_;
};

/// A manual clock that counts how often the time was read.
class CountingClock final : public Clock {
public:
    Date now() const override {
        ++reads;
        return manual.now();
    }
    std::expected<void, Cancelled> sleep(double seconds) override { return manual.sleep(seconds); }
    ManualClock manual{sessionManagerStart};
    // Mutable because now() is const, and atomic because many callers read the time at once. Tests
    // use the count to tell how far those callers have come.
    mutable std::atomic<int> reads{0};
};

/// A refresher that blocks each call until the test releases its token, then answers with
/// what `answer` gives.
class GatedRefresher {
public:
    // Has to be set before a call is released, since an empty std::function throws when called. It
    // runs on the thread that called the refresher.
    std::function<std::expected<AuthSession, AuthFailure>(const std::string&)> answer;

    SessionManager::Refresher function() {
        return [this](const std::string& token) { return call(token); };
    }
    void release(const std::string& token) {
        {
            // The flag changes under the lock, so a waiter cannot miss it between testing its
            // condition and going to sleep. The token stays in the set, so a release that comes
            // before the call lets that call straight through.
            std::lock_guard guard(lock_);
            released_.insert(token);
        }
        changed_.notify_all();
    }
    void releaseAll() {
        {
            std::lock_guard guard(lock_);
            // Stays set for the life of the object: later calls with any token no longer block.
            all_ = true;
        }
        changed_.notify_all();
    }
    /// Waits until the refresher has been called `count` times.
    bool waitForCalls(std::size_t count) {
        std::unique_lock guard(lock_);
        // Counts calls since construction, not since the last wait. After 10 seconds it returns
        // false, so a refresh that never starts fails the test instead of hanging it.
        return changed_.wait_for(guard, 10s, [&] { return calls_.size() >= count; });
    }
    std::vector<std::string> calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    std::expected<AuthSession, AuthFailure> call(const std::string& token) {
        {
            std::unique_lock guard(lock_);
            // The call is recorded before it blocks, so once waitForCalls returns true for an
            // unreleased token, that refresh is known to be under way and unanswered. Test and
            // refresher wait on the same condition variable for different conditions, hence
            // notify_all.
            calls_.push_back(token);
            changed_.notify_all();
            changed_.wait(guard, [&] { return all_ || released_.count(token) > 0; });
        }
        // Runs after the lock is given up, so one slow answer does not hold up other calls,
        // release() or calls().
        return answer(token);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::set<std::string> released_;
    bool all_ = false;
};

struct Recorder {
    std::mutex lock;
    std::vector<SessionManager::State> changes;
    int signOuts = 0;

    // The callbacks keep a pointer to this recorder, so it has to exist whenever the manager
    // reports something. They take the lock because a report can come from a thread other than the
    // one running the test.
    void attach(SessionManager& manager) {
        manager.onChange([this](const SessionManager::State& state) {
            std::lock_guard guard(lock);
            changes.push_back(state);
        });
        manager.onSignOut([this] {
            std::lock_guard guard(lock);
            ++signOuts;
        });
    }
    std::size_t signedInCount() {
        std::lock_guard guard(lock);
        return std::count_if(changes.begin(), changes.end(), [](const auto& s) { return s.isSignedIn(); });
    }
};

class SessionManagerTest : public ::testing::Test {
protected:
    // Each call starts with a new store, whose counts are zero, and a new manager. Clock, recorder
    // and refresher carry over, so a test that calls this twice must compare differences in their
    // counts.
    void makeManager(std::optional<AuthSession> stored) {
        store = std::make_shared<CountingStore>(std::move(stored));
        manager = std::make_unique<SessionManager>(store, clock);
        // Attached after construction, so loading the stored session is not recorded as a change.
        // No refresher is set here; each test sets its own or leaves it out.
        recorder.attach(*manager);
    }

    std::shared_ptr<CountingClock> clock = std::make_shared<CountingClock>();
    std::shared_ptr<CountingStore> store;
    std::unique_ptr<SessionManager> manager;
    Recorder recorder;
    GatedRefresher refresher;
};

}  // namespace

TEST_F(SessionManagerTest, StartsWithWhatTheStoreHolds) {
    // Already expired, yet loaded as signed in: expiry is not looked at when the manager starts.
    makeManager(sessionOf("u1", "a", -100));
    EXPECT_EQ(manager->state(), SessionManager::State::signedIn(sessionOf("u1", "a", -100)));

    makeManager(std::nullopt);
    EXPECT_EQ(manager->state(), SessionManager::State::signedOut());
    EXPECT_EQ(manager->currentAccessToken(), std::nullopt);
}

TEST_F(SessionManagerTest, RefreshesOnlyWhenTheSessionExpiresWithinThirtySeconds) {
    // The limit itself counts as expiring: with 30 seconds left the token is refreshed, with 31 it
    // is handed out as it is.
    for (const auto& [expiresIn, refreshes] : std::vector<std::pair<double, bool>>{{30, true}, {31, false}}) {
        makeManager(sessionOf("u1", "a", expiresIn));
        refresher.answer = [](const std::string&) { return sessionOf("u1", "b", 3600); };
        refresher.releaseAll();
        manager->setRefresher(refresher.function());
        // The refresher is shared by both rows. The first row takes its count from 0 to 1 and the
        // second must leave it at 1, so only the difference says what a row did.
        const auto before = refresher.calls().size();
        EXPECT_EQ(manager->currentAccessToken(), refreshes ? "access-b" : "access-a") << expiresIn;
        EXPECT_EQ(refresher.calls().size() - before, refreshes ? 1u : 0u);
    }
}

TEST_F(SessionManagerTest, ManyCallersOfAnExpiringSessionShareOneRefreshAndOneInstall) {
    makeManager(sessionOf("u1", "a", 10));
    refresher.answer = [](const std::string&) { return sessionOf("u1", "b", 3600); };
    manager->setRefresher(refresher.function());

    constexpr int callers = 16;
    std::vector<std::future<std::optional<std::string>>> tokens;
    for (int i = 0; i < callers; ++i) {
        // std::launch::async forces a thread for each caller. A deferred call would not start
        // until get(), and the wait for 16 clock reads below would never end.
        tokens.push_back(std::async(std::launch::async, [this] { return manager->currentAccessToken(); }));
    }
    ASSERT_TRUE(refresher.waitForCalls(1));
    // Every caller has read the clock, so each has found the session expiring.
    while (clock->reads < callers) std::this_thread::yield();
    // Released only now, because a caller arriving after the new session was installed would get
    // "access-b" without having shared the refresh.
    refresher.releaseAll();
    for (auto& token : tokens) {
        EXPECT_EQ(token.get(), "access-b");
    }
    EXPECT_EQ(refresher.calls(), std::vector<std::string>{"refresh-a"});
    EXPECT_EQ(store->saves, 1);
    EXPECT_EQ(recorder.signedInCount(), 1u);
    EXPECT_EQ(manager->session()->refreshToken, "refresh-b");
    EXPECT_EQ(store->load()->refreshToken, "refresh-b");
}

TEST_F(SessionManagerTest, AFailedRefreshKeepsTheSessionAndTheNextCallTriesAgain) {
    makeManager(sessionOf("u1", "a", 5));
    refresher.answer = [](const std::string&) {
        return std::expected<AuthSession, AuthFailure>(std::unexpect, AuthError(AuthError::Kind::network));
    };
    refresher.releaseAll();
    manager->setRefresher(refresher.function());

    // Each lost answer is asked for once more; the next try waits for the back-off.
    EXPECT_EQ(manager->currentAccessToken(), "access-a");
    clock->manual.advance(SessionManager::firstRefreshPause);
    EXPECT_EQ(manager->refreshedAccessToken(), std::nullopt);
    // The pause doubles after the second failure, so this try needs twice the wait. Three tries
    // with two requests each give the 6 calls checked below.
    clock->manual.advance(2 * SessionManager::firstRefreshPause);
    const auto result = manager->refreshSession();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AuthFailure(AuthError(AuthError::Kind::network)));
    EXPECT_EQ(refresher.calls().size(), 6u);
    EXPECT_EQ(manager->session(), sessionOf("u1", "a", 5));
    EXPECT_EQ(store->saves, 0);
    EXPECT_EQ(recorder.changes.size(), 0u);
}

TEST_F(SessionManagerTest, WithoutARefresherTheHeldSessionComesBackUntouched) {
    makeManager(sessionOf("u1", "a", 5));
    const auto result = manager->refreshSession();
    ASSERT_TRUE(result);
    // Having no refresher counts as success with the held session, whereas having no session is an
    // error.
    EXPECT_EQ(*result, sessionOf("u1", "a", 5));
    EXPECT_EQ(manager->refreshedAccessToken(), "access-a");
    EXPECT_EQ(store->saves, 0);
    EXPECT_TRUE(recorder.changes.empty());
}

TEST_F(SessionManagerTest, RefreshWhileSignedOutFailsWithoutCallingTheRefresher) {
    makeManager(std::nullopt);
    // Opened in advance so that an unwanted call would return and show up in calls() instead of
    // blocking the test.
    refresher.releaseAll();
    manager->setRefresher(refresher.function());
    const auto result = manager->refreshSession();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AuthFailure(AuthError::unknown("no session")));
    EXPECT_EQ(manager->refreshedAccessToken(), std::nullopt);
    EXPECT_TRUE(refresher.calls().empty());
}

TEST_F(SessionManagerTest, ASignOutDuringARefreshIsNeverUndone) {
    makeManager(sessionOf("u1", "a", 5));
    refresher.answer = [](const std::string&) { return sessionOf("u1", "b", 3600); };
    manager->setRefresher(refresher.function());

    auto waiting = std::async(std::launch::async, [this] { return manager->refreshSession(); });
    ASSERT_TRUE(refresher.waitForCalls(1));
    // Runs while the refresh is still blocked, so signOut() must not wait for it; otherwise
    // releaseAll() would never be reached.
    manager->signOut();
    refresher.releaseAll();

    const auto result = waiting.get();
    ASSERT_TRUE(result);
    // The caller that started the refresh still receives its answer, but the answer is neither
    // installed nor saved, as the checks below show.
    EXPECT_EQ(result->accessToken, "access-b");
    EXPECT_EQ(manager->state(), SessionManager::State::signedOut());
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_EQ(store->saves, 0);
    EXPECT_EQ(recorder.signedInCount(), 0u);
}

TEST_F(SessionManagerTest, ANewSessionOfTheSameUserInstalledDuringARefreshStays) {
    makeManager(sessionOf("u1", "a", 5));
    refresher.answer = [](const std::string&) { return sessionOf("u1", "b", 3600); };
    manager->setRefresher(refresher.function());

    auto waiting = std::async(std::launch::async, [this] { return manager->refreshSession(); });
    ASSERT_TRUE(refresher.waitForCalls(1));
    // Same user but different tokens: the late answer "b" belongs to the replaced session "a" and
    // must not overwrite "c", in the manager or in the store.
    manager->install(sessionOf("u1", "c", 3600));
    refresher.releaseAll();

    ASSERT_TRUE(waiting.get());
    EXPECT_EQ(manager->session(), sessionOf("u1", "c", 3600));
    EXPECT_EQ(store->load(), sessionOf("u1", "c", 3600));
}

TEST_F(SessionManagerTest, AfterAChangeOfUserNobodyGetsThePreviousUsersToken) {
    makeManager(sessionOf("u1", "a", 5));
    // The answer depends on the token sent, so a mix-up between the two refreshes would show in
    // the access token.
    refresher.answer = [](const std::string& token) {
        return token == "refresh-a" ? sessionOf("u1", "a2", 3600) : sessionOf("u2", "b2", 3600);
    };
    manager->setRefresher(refresher.function());

    auto firstUser = std::async(std::launch::async, [this] { return manager->currentAccessToken(); });
    ASSERT_TRUE(refresher.waitForCalls(1));
    manager->install(sessionOf("u2", "b", 5));  // expiring too

    // The second user's caller does not join the first user's refresh.
    auto secondUser = std::async(std::launch::async, [this] { return manager->currentAccessToken(); });
    // If the second caller had joined the first refresh, there would be no second call and this
    // wait would run out.
    ASSERT_TRUE(refresher.waitForCalls(2));
    // The newer refresh finishes first, so the older answer arrives when "b2" is already installed
    // and has to be dropped.
    refresher.release("refresh-b");
    EXPECT_EQ(secondUser.get(), "access-b2");

    refresher.release("refresh-a");
    // Neither "access-a2", whose user is no longer signed in, nor "access-b2", which belongs to
    // someone else, may reach this caller.
    EXPECT_EQ(firstUser.get(), std::nullopt);
    EXPECT_EQ(refresher.calls(), (std::vector<std::string>{"refresh-a", "refresh-b"}));
    EXPECT_EQ(manager->session(), sessionOf("u2", "b2", 3600));
    EXPECT_EQ(store->load(), sessionOf("u2", "b2", 3600));
}

TEST_F(SessionManagerTest, ARefreshAnswerWithoutItsUserKeepsTheCurrentUser) {
    AuthSession held = sessionOf("u1", "a", 5);
    held.user.workProfile = "sales";
    makeManager(held);
    refresher.answer = [](const std::string&) {
        // The empty strings and the missing date are filled in from the held user, while "zorg" is
        // a real value and replaces "sales".
        return AuthSession{"access-b", "refresh-b", secondsSince1970(sessionManagerStart) + 3600,
                           AuthUser{"", "", "zorg", std::nullopt}};
    };
    refresher.releaseAll();
    manager->setRefresher(refresher.function());

    const auto result = manager->refreshSession();
    ASSERT_TRUE(result);
    const AuthUser expected{"u1", "u1@example.com", "zorg", sessionManagerStart - 24h};
    EXPECT_EQ(result->user, expected);
    EXPECT_EQ(manager->session()->user, expected);
    EXPECT_EQ(store->load()->user, expected);
}

TEST_F(SessionManagerTest, ACancelledStarterStillFinishesTheRefreshForEveryone) {
    makeManager(sessionOf("u1", "a", 5));
    std::atomic<bool> sawCancellation{false};
    refresher.answer = [&](const std::string&) {
        sawCancellation = Task::isCurrentCancelled();
        return sessionOf("u1", "b", 3600);
    };
    refresher.releaseAll();
    manager->setRefresher(refresher.function());

    std::stop_source cancelled;
    // Stopped before the call begins, so the refresh starts from a caller that is already
    // cancelled. The refresher must not see that, because other callers may be waiting for the
    // same answer.
    cancelled.request_stop();
    std::optional<std::string> token;
    Task::runWithStopToken(cancelled.get_token(), [&] { token = manager->currentAccessToken(); });
    EXPECT_EQ(token, "access-b");
    EXPECT_FALSE(sawCancellation);
}

TEST_F(SessionManagerTest, ObserversRunOutsideTheLockOnEveryChange) {
    makeManager(std::nullopt);
    std::vector<std::string> seen;
    manager->onChange([&](const SessionManager::State& state) {
        // Reading the manager from an observer must not deadlock.
        seen.push_back(state.isSignedIn() ? "in:" + manager->session()->accessToken
                                          : std::string(manager->session() ? "?" : "out"));
    });
    manager->install(sessionOf("u1", "a", 3600));
    manager->install(sessionOf("u1", "a", 3600));
    manager->signOut();
    manager->signOut();
    // Nothing is merged: installing an equal session and signing out twice are each reported and
    // written again. A "?" would mean that an observer was told of a sign-out while the manager
    // still held a session.
    EXPECT_EQ(seen, (std::vector<std::string>{"in:access-a", "in:access-a", "out", "out"}));
    EXPECT_EQ(recorder.signOuts, 2);
    EXPECT_EQ(store->saves, 2);
    EXPECT_EQ(store->clears, 2);
}

TEST(SessionManagerWithBackgroundStore, TheStoreEndsWithWhatTheManagerHolds) {
    auto inner = std::make_shared<InMemorySessionStore>();
    auto store = std::make_shared<BackgroundSessionStore>(inner);
    SessionManager manager(store, std::make_shared<ManualClock>(sessionManagerStart));
    for (int i = 0; i < 50; ++i) {
        manager.install(sessionOf("u1", std::to_string(i), 3600));
        // Signs out after rounds 0, 3, up to 48. Round 49 only installs, so the loop ends signed
        // in and the store must hold session "49".
        if (i % 3 == 0) manager.signOut();
    }
    // Writes may still be queued when install() and signOut() return, so the inner store is
    // compared only after the flush.
    ASSERT_TRUE(store->flush(std::chrono::seconds(10)));
    EXPECT_EQ(inner->load(), manager.session());
    manager.signOut();
    ASSERT_TRUE(store->flush(std::chrono::seconds(10)));
    EXPECT_EQ(inner->load(), std::nullopt);
}

namespace {

// The two kinds of failure the tests below tell apart: a refusal ends the session, while a lost
// answer leaves it usable and is asked for again.
AuthFailure refused() { return AuthFailure(AuthError(AuthError::Kind::refreshRejected)); }
AuthFailure lostAnswer() { return AuthFailure(APIError::timeout()); }

}  // namespace

TEST(SessionManagerExpiry, ARefusedRefreshEndsTheSessionOnceAndIsNeverTriedAgain) {
    auto clock = std::make_shared<ManualClock>(sessionManagerStart);
    SessionManager manager(std::make_shared<InMemorySessionStore>(sessionOf("u1", "a", 10)), clock);
    std::atomic<int> calls{0};
    manager.setRefresher([&](const std::string&) -> std::expected<AuthSession, AuthFailure> {
        ++calls;
        return std::unexpected(refused());
    });
    int expiredNotices = 0;
    manager.onSessionExpired([&] { ++expiredNotices; });

    EXPECT_EQ(manager.currentAccessToken(), std::nullopt);  // refused: the expired token is no use
    // A poll loop asking again and again: no burst of refreshes.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(manager.currentAccessToken(), std::nullopt);
        EXPECT_EQ(manager.refreshedAccessToken(), std::nullopt);
        EXPECT_TRUE(isAuthError(manager.refreshSession().error(), AuthError::Kind::refreshRejected));
    }
    // One first read and 20 rounds of three give 61 requests for a token or session, but a single
    // refresh and a single notice.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(expiredNotices, 1);
    EXPECT_TRUE(manager.isSessionExpired());
    EXPECT_TRUE(manager.state().isSignedIn());  // the app decides when to sign out

    // A new sign-in is a new session: refreshing works again.
    manager.install(sessionOf("u1", "b", 10));
    EXPECT_FALSE(manager.isSessionExpired());
    manager.setRefresher([&](const std::string&) -> std::expected<AuthSession, AuthFailure> {
        ++calls;
        return sessionOf("u1", "c", 3600);
    });
    EXPECT_EQ(manager.currentAccessToken(), "access-c");
    EXPECT_EQ(calls.load(), 2);
}

TEST(SessionManagerExpiry, ALostRefreshAnswerIsAskedForOnceMoreWithTheSameToken) {
    struct Row {
        const char* name;
        // Given out in order, one for each call of the refresher; `calls` is how many of them the
        // manager should use up.
        std::vector<std::expected<AuthSession, AuthFailure>> answers;
        int calls;
        bool expired;
        std::optional<std::string> token;
    };
    const std::vector<Row> rows{
        // The backend rotated the token and the answer got lost: the same token is still
        // accepted within the reuse window.
        {"lost then accepted", {std::unexpected(lostAnswer()), sessionOf("u1", "b", 3600)}, 2, false, "access-b"},
        // It was rotated for good: the session is over.
        {"lost then refused", {std::unexpected(lostAnswer()), std::unexpected(refused())}, 2, true, std::nullopt},
        // Lost twice: still passing, the next trigger tries again.
        {"lost twice", {std::unexpected(lostAnswer()), std::unexpected(AuthFailure(AuthError(AuthError::Kind::network)))},
         2, false, std::nullopt},
        {"refused at once", {std::unexpected(refused())}, 1, true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto clock = std::make_shared<ManualClock>(sessionManagerStart);
        // A new manager for each row, so that neither an ended session nor a back-off pause
        // carries over to the next.
        SessionManager manager(std::make_shared<InMemorySessionStore>(sessionOf("u1", "a", 10)), clock);
        std::vector<std::string> tokens;
        manager.setRefresher([&](const std::string& token) -> std::expected<AuthSession, AuthFailure> {
            tokens.push_back(token);
            // A call beyond the listed answers makes at() throw instead of reading past the end.
            return row.answers.at(tokens.size() - 1);
        });
        EXPECT_EQ(manager.refreshedAccessToken(), row.token);
        EXPECT_EQ(tokens, std::vector<std::string>(row.calls, "refresh-a"));
        EXPECT_EQ(manager.isSessionExpired(), row.expired);
    }
}

TEST(SessionManagerOutage, AfterALostRefreshTheHeldTokenServesAndTheNextTryWaitsLongerEachTime) {
    auto clock = std::make_shared<ManualClock>(sessionManagerStart);
    SessionManager manager(std::make_shared<InMemorySessionStore>(sessionOf("u1", "a", 10)), clock);
    bool networkBack = false;
    int calls = 0;
    manager.setRefresher([&](const std::string&) -> std::expected<AuthSession, AuthFailure> {
        ++calls;
        if (networkBack) return sessionOf("u1", "b", 3600);
        return std::unexpected(lostAnswer());
    });

    // Every read of the token during an outage: one refresh (asked once more) per pause, the
    // pauses growing from 2 s to 30 s; in between the held token serves without a request.
    const std::vector<double> pauses{2, 4, 8, 16, 30, 30};
    for (const double pause : pauses) {
        SCOPED_TRACE(pause);
        const int before = calls;
        for (int read = 0; read < 5; ++read) {
            // The held token expires 10 seconds after the start, but it is still served in the
            // later rows, the fourth of which begins at 2 + 4 + 8 = 14 seconds.
            EXPECT_EQ(manager.currentAccessToken(), "access-a");
            EXPECT_EQ(manager.refreshedAccessToken(), std::nullopt);
        }
        EXPECT_EQ(calls - before, 2);
        clock->advance(pause - 0.5);
        EXPECT_EQ(manager.currentAccessToken(), "access-a");
        EXPECT_EQ(calls - before, 2);
        // Completes the pause exactly. The first read of the next row must then refresh, so a
        // pause is over at its full length, not just after it.
        clock->advance(0.5);
    }
    EXPECT_FALSE(manager.isSessionExpired());

    // The network is back: the next read refreshes, and a later loss starts again at 2 s.
    networkBack = true;
    EXPECT_EQ(manager.currentAccessToken(), "access-b");
    networkBack = false;
    // The loop used up 90 seconds, so the clock now stands at 3690, past the expiry of "b" at
    // 3600.
    clock->advance(3600);
    const int before = calls;
    EXPECT_EQ(manager.currentAccessToken(), "access-b");
    clock->advance(SessionManager::firstRefreshPause);
    EXPECT_EQ(manager.currentAccessToken(), "access-b");
    // Two losses with two requests each. Had the pause stayed at 30 seconds, the read after the
    // first pause would have sent nothing and the difference would be 2.
    EXPECT_EQ(calls - before, 4);
}
