/*
 * Tests the caching and concurrency rules of TeamCenter: which refreshes share a load, which
 * result is stored, and what clearing, cancelling and destroying do to loads in flight. Fake
 * services replace the backend, and numbered gates hold each organisation read until the test
 * opens it, so the order in which loads finish is chosen by the test and not by the scheduler. The
 * usual course is to start a refresh on another thread, wait until its read is at the gate, act,
 * and then open the gate.
 */
#include "KavrelCore/Support/Task.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

using WorkspaceAnswer = std::expected<std::optional<Workspace>, TeamFailure>;

/// Holds calls until the test lets them through; a call may choose to give up when its task
/// is cancelled.
class Gates {
public:
    /// Blocks call number `call` (counted from 1) until `open(call)`; false when the calling
    /// task was cancelled first and `honourCancel` is set.
    bool pass(int call, bool honourCancel) {
        std::unique_lock guard(lock_);
        // Counted before waiting, so that waitForWaiting can see the call. If the gate is already
        // open, the lock is held from here to the end, and the call is never seen as waiting.
        ++waiting_;
        changed_.notify_all();
        bool opened = true;
        if (honourCancel) {
            // Returns the condition's value when a stop is requested, so the result is false only
            // while the gate is still closed. Without a current task's stop request this waits
            // like the branch below.
            opened = changed_.wait(guard, Task::currentStopToken(), [&] { return open_.contains(call); });
        } else {
            // Ignores cancellation: a gate that the test never opens blocks this call for ever.
            changed_.wait(guard, [&] { return open_.contains(call); });
        }
        --waiting_;
        changed_.notify_all();
        return opened;
    }
    // A gate stays open once opened and may be opened before its call arrives. All waiters are
    // woken because they wait for different numbers.
    void open(int call) {
        std::lock_guard guard(lock_);
        open_.insert(call);
        changed_.notify_all();
    }
    // Looks at the calls held at this moment, not at all that ever came by. The time limit turns a
    // load that never starts into a failed assertion instead of a hang.
    bool waitForWaiting(int count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return waiting_ >= count; });
    }
    int waiting() const {
        std::lock_guard guard(lock_);
        return waiting_;
    }

private:
    mutable std::mutex lock_;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any changed_;
    std::set<int> open_;
    int waiting_ = 0;
};

/// A team service whose organisation read is scripted per call; the lists answer at once.
class FakeTeamService final : public TeamWorkspaceService {
public:
    // Receives the number of the call, counted from 1, which is also the number of the gate it
    // waits at. An empty optional means no organisation; an unexpected value means that the read
    // failed.
    std::function<WorkspaceAnswer(int call)> workspaceAnswer = [](int) {
        return WorkspaceAnswer(Workspace{"org-1", "Acme", std::nullopt, false, std::nullopt});
    };
    std::expected<std::vector<TeamMember>, TeamFailure> membersAnswer =
        std::vector<TeamMember>{{"u1", "u1", "a@acme.nl", std::nullopt, OrgRole::owner, std::nullopt}};
    std::expected<std::vector<TeamInvite>, TeamFailure> invitesAnswer =
        std::vector<TeamInvite>{{"i1", "b@acme.nl", Date{}, OrgRole::member}};
    // Atomic because overlapping loads call the service from different threads while the test
    // reads the counters.
    std::atomic<int> workspaceCalls{0};
    std::atomic<int> cancelledLoads{0};

    WorkspaceAnswer currentWorkspace() override {
        const int call = ++workspaceCalls;
        auto answer = workspaceAnswer(call);
        // Checked after the answer is ready, so a cancellation that arrives while the read is held
        // at its gate is counted too.
        if (Task::isCurrentCancelled()) ++cancelledLoads;
        return answer;
    }
    std::expected<std::vector<TeamMember>, TeamFailure> listMembers() override { return membersAnswer; }
    std::expected<std::vector<TeamInvite>, TeamFailure> listPendingInvites() override { return invitesAnswer; }

    std::expected<TeamInvite, TeamFailure> invite(std::string_view, OrgRole) override { return unused(); }
    std::expected<void, TeamFailure> revokeInvite(std::string_view) override { return unused(); }
    std::expected<void, TeamFailure> removeMember(std::string_view) override { return unused(); }
    std::expected<void, TeamFailure> changeRole(std::string_view, OrgRole) override { return unused(); }
    std::expected<std::string, TeamFailure> inviteLink() override { return unused(); }
    std::expected<void, TeamFailure> updateWorkspaceName(std::string_view) override { return unused(); }
    std::expected<SubTeam, TeamFailure> createSubTeam(std::string_view, std::string_view) override { return unused(); }
    std::expected<void, TeamFailure> updateSubTeam(std::string_view, std::string_view, const OptionalChange&,
                                                   const OptionalChange&) override {
        return unused();
    }
    std::expected<void, TeamFailure> deleteSubTeam(std::string_view) override { return unused(); }
    std::expected<OrgBranding, TeamFailure> organizationBranding(std::string_view) override { return unused(); }
    std::expected<void, TeamFailure> updateOrgBranding(std::string_view, const std::optional<std::string>&,
                                                       const std::optional<std::string>&,
                                                       const std::optional<std::string>&,
                                                       const std::optional<std::string>&,
                                                       const std::optional<std::string>&) override {
        return unused();
    }
    std::expected<std::string, TeamFailure> uploadLogo(std::string_view, std::string_view,
                                                       const std::vector<std::uint8_t>&, std::string_view) override {
        return unused();
    }
    std::expected<void, TeamFailure> removeLogo(std::string_view, std::string_view) override { return unused(); }
    std::expected<void, TeamFailure> updateMember(std::string_view, const OptionalChange&) override { return unused(); }
    std::expected<TeamCreationResult, TeamFailure> createTeamOrganization(std::string_view,
                                                                          const std::vector<std::string>&) override {
        return unused();
    }

private:
    // One helper fits all the methods above, because std::unexpected converts to an expected of
    // whatever value type is returned.
    static std::unexpected<TeamFailure> unused() { return std::unexpected(TeamFailure(TeamError::backend("unused"))); }
};

/// A template service that only knows the groups.
class FakeTemplateService final : public TemplateService {
public:
    std::vector<SubTeam> groups{{"g1", "Sales", std::nullopt, std::nullopt}};
    std::mutex lock;
    // The organisation ids that groups were requested for, in order. It stays empty when no groups
    // were read.
    std::vector<std::optional<std::string>> askedFor;

    std::expected<std::vector<SubTeam>, TemplateFailure> listSubTeams(const std::optional<std::string>& id) override {
        std::lock_guard guard(lock);
        askedFor.push_back(id);
        return groups;
    }
    std::expected<std::vector<PromptTemplate>, TemplateFailure> listTemplates(std::string_view) override { return unused(); }
    std::expected<PromptTemplate, TemplateFailure> saveTemplate(const TemplateBuilderConfig&,
                                                                const std::optional<std::string>&,
                                                                const std::optional<std::string>&) override {
        return unused();
    }
    std::expected<void, TemplateFailure> requestGeneration(std::string_view) override { return unused(); }
    std::expected<void, TemplateFailure> deleteTemplate(std::string_view) override { return unused(); }
    std::expected<PromptTemplate, TemplateFailure> duplicateTemplate(const PromptTemplate&,
                                                                     const std::optional<std::string>&) override {
        return unused();
    }
    std::expected<void, TemplateFailure> setDefaultTemplate(const std::optional<std::string>&) override { return unused(); }
    std::expected<void, TemplateFailure> retryTemplateAccess(const TemplateAccessChange&) override { return unused(); }

private:
    static std::unexpected<TemplateFailure> unused() {
        return std::unexpected(TemplateFailure(TemplateSaveError::backend("unused")));
    }
};

// Matches the default answer of the fake service except for the name, so "Acme" gives an equal
// workspace.
Workspace named(std::string name) { return Workspace{"org-1", std::move(name), std::nullopt, false, std::nullopt}; }

class TeamCenterTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeTeamService> team = std::make_shared<FakeTeamService>();
    std::shared_ptr<FakeTemplateService> templates = std::make_shared<FakeTemplateService>();
    // Stands still unless a test advances it, so fetchedAt can be compared exactly.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'741'079'700));
    Gates gates;
    // Declared last so that it is destroyed first. Loads that are still running use the gates and
    // the fakes, which must outlive them. A pointer lets one test destroy the cache early.
    std::unique_ptr<TeamCenter> center = std::make_unique<TeamCenter>(team, templates, clock);

    /// Every organisation read waits for its gate; the n-th read answers the workspace "W<n>".
    void holdEachRead(bool honourCancel = false) {
        team->workspaceAnswer = [this, honourCancel](int call) -> WorkspaceAnswer {
            // Reached with false only when honourCancel is set. Otherwise a cancelled load still
            // delivers its workspace, which lets a test check that such a late result is thrown
            // away.
            if (!gates.pass(call, honourCancel)) return std::unexpected(TeamFailure(APIError::cancelled()));
            return named("W" + std::to_string(call));
        };
    }

    std::future<std::optional<TeamSnapshot>> refreshInBackground(bool force) {
        // The async policy is required: a deferred call would not run until get(), and the test
        // would wait at the gate for a load that never began.
        return std::async(std::launch::async, [this, force] { return center->refresh(force); });
    }

    /// Calls `refresh(false)` as a task that is already cancelled: it joins what is in flight
    /// (or starts a load) and returns at once.
    std::optional<TeamSnapshot> refreshCancelled() {
        std::stop_source source;
        source.request_stop();
        // Starts out filled, so an empty result must have come from refresh and not from the
        // initial value.
        std::optional<TeamSnapshot> result{TeamSnapshot{}};
        Task::runWithStopToken(source.get_token(), [&] { result = center->refresh(false); });
        return result;
    }
};

}  // namespace

TEST_F(TeamCenterTest, ALoadReadsTheOrganisationAndItsThreeLists) {
    const auto snapshot = center->refresh(false);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->workspace, named("Acme"));
    EXPECT_EQ(snapshot->members.size(), 1u);
    EXPECT_EQ(snapshot->invites.size(), 1u);
    EXPECT_EQ(snapshot->subTeams, templates->groups);
    EXPECT_EQ(snapshot->fetchedAt, clock->now());
    // The groups are requested once, with the id taken from the organisation that was just read.
    EXPECT_EQ(templates->askedFor, std::vector<std::optional<std::string>>{"org-1"});
    EXPECT_EQ(center->snapshot(), snapshot);
}

TEST_F(TeamCenterTest, OverlappingRefreshesShareOneLoad) {
    holdEachRead();
    auto first = refreshInBackground(false);
    // The first load is now in flight and held, so the calls below have something to join.
    ASSERT_TRUE(gates.waitForWaiting(1));

    // A caller that is cancelled while waiting returns at once, without cancelling the load.
    EXPECT_EQ(refreshCancelled(), std::nullopt);
    // Still one read: the cancelled caller joined the running load instead of starting another.
    EXPECT_EQ(team->workspaceCalls.load(), 1);

    std::atomic<bool> entering{false};
    auto second = std::async(std::launch::async, [&] {
        entering = true;
        return center->refresh(false);
    });
    while (!entering) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);  // lets the second caller reach the load before it ends
    gates.open(1);

    const auto a = first.get();
    // A second caller that missed the shared load would wait at the next read's gate for ever.
    if (second.wait_for(60s) != std::future_status::ready) {
        // Lets the stray load finish. The future comes from std::async, so its destructor would
        // otherwise block the test on leaving.
        gates.open(2);
        FAIL() << "the second caller started a load of its own instead of sharing the first";
    }
    const auto b = second.get();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->workspace->name, "W1");
    EXPECT_EQ(team->workspaceCalls.load(), 1);
    EXPECT_EQ(team->cancelledLoads.load(), 0);
    EXPECT_EQ(center->snapshot(), a);

    // The finished load is no longer joined: the next refresh reads again.
    gates.open(2);
    // This is read number 2, so the name "W2" proves that a new load ran.
    EXPECT_EQ(center->refresh(false)->workspace->name, "W2");
}

// Read 1 belongs to the plain refresh and read 2 to the forced one. The newer is released first
// and stores W2; the older ends afterwards and must not overwrite it. Neither load is cancelled by
// the other.
TEST_F(TeamCenterTest, AForcedRefreshStartsItsOwnLoadAndAnOlderLoadNeverWinsLater) {
    holdEachRead();
    auto first = refreshInBackground(false);
    ASSERT_TRUE(gates.waitForWaiting(1));
    auto forced = refreshInBackground(true);
    ASSERT_TRUE(gates.waitForWaiting(2));

    gates.open(2);
    EXPECT_EQ(forced.get()->workspace->name, "W2");
    EXPECT_EQ(center->snapshot()->workspace->name, "W2");

    gates.open(1);
    EXPECT_EQ(first.get()->workspace->name, "W1");  // its caller still gets its own result
    EXPECT_EQ(center->snapshot()->workspace->name, "W2");
    EXPECT_EQ(team->cancelledLoads.load(), 0);
}

TEST_F(TeamCenterTest, ClearDropsTheSnapshotAndNothingLoadedBeforeItSurvives) {
    ASSERT_TRUE(center->refresh(false));
    holdEachRead();  // the load below finishes even though it is cancelled
    auto waiting = refreshInBackground(true);
    // The first refresh ran before the gates were in use, so one call is waiting, but it is read
    // number 2. That is why gate 2 is opened below.
    ASSERT_TRUE(gates.waitForWaiting(1));

    center->clear();
    EXPECT_EQ(center->snapshot(), std::nullopt);
    gates.open(2);
    // The previous user's organisation reaches neither the waiting caller nor the cache.
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_EQ(center->snapshot(), std::nullopt);
    // The cancellation did reach the load, although its read went on and returned a workspace.
    EXPECT_EQ(team->cancelledLoads.load(), 1);
}

// Gate 1 is never opened, so the waiting refresh can only end because clear() stops the read
// behind it.
TEST_F(TeamCenterTest, ClearCancelsTheReadsOfARunningLoad) {
    holdEachRead(true);
    auto waiting = refreshInBackground(false);
    ASSERT_TRUE(gates.waitForWaiting(1));
    center->clear();
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_EQ(center->snapshot(), std::nullopt);

    // With nothing in flight the next refresh starts a new load.
    gates.open(2);
    EXPECT_EQ(center->refresh(false)->workspace->name, "W2");
    EXPECT_EQ(team->workspaceCalls.load(), 2);
}

TEST_F(TeamCenterTest, AFailedOrganisationReadKeepsTheStoredSnapshot) {
    const auto stored = center->refresh(false);
    ASSERT_TRUE(stored);
    team->workspaceAnswer = [](int) { return WorkspaceAnswer(std::unexpected(TeamFailure(APIError::timeout()))); };
    // Moves the clock so that a snapshot stamped anew would differ from the stored one in
    // fetchedAt.
    clock->advance(60);
    EXPECT_EQ(center->refresh(true), std::nullopt);
    EXPECT_EQ(center->snapshot(), stored);
}

// A failure in one list does not fail the refresh: the members are empty, the other lists are
// filled, and this partial snapshot is stored.
TEST_F(TeamCenterTest, AFailedListEmptiesOnlyItsOwnPart) {
    team->membersAnswer = std::unexpected(TeamFailure(APIError::http(500, std::nullopt, "x")));
    const auto snapshot = center->refresh(false);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->members.empty());
    EXPECT_EQ(snapshot->invites.size(), 1u);
    EXPECT_EQ(snapshot->subTeams.size(), 1u);
    EXPECT_EQ(center->snapshot(), snapshot);
}

// Having no organisation is a successful answer, unlike a failed read: the refresh returns a
// snapshot with no workspace and empty lists, and stores it. There is no id to ask groups for, so
// the template service is not called.
TEST_F(TeamCenterTest, AUserWithoutOrganisationIsCachedToo) {
    team->workspaceAnswer = [](int) { return WorkspaceAnswer(std::optional<Workspace>{}); };
    const auto snapshot = center->refresh(false);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, (TeamSnapshot{std::nullopt, {}, {}, {}, clock->now()}));
    EXPECT_TRUE(templates->askedFor.empty());
    EXPECT_EQ(center->snapshot(), snapshot);
}

TEST_F(TeamCenterTest, DestroyingTheCacheStopsItsLoads) {
    // Cancellation must be honoured here: the gate stays closed, and the destructor would
    // otherwise wait for ever.
    holdEachRead(true);
    EXPECT_EQ(refreshCancelled(), std::nullopt);  // leaves its load running
    // Makes sure the read has reached its gate before the cache goes, so that the destructor
    // really meets a running load.
    ASSERT_TRUE(gates.waitForWaiting(1));
    center.reset();  // cancels the load and waits for it
    // Checked directly after the reset with no waiting, so the count can be relied on to be zero
    // only if the destructor waited for the load to end.
    EXPECT_EQ(gates.waiting(), 0);
    EXPECT_EQ(team->workspaceCalls.load(), 1);
}
