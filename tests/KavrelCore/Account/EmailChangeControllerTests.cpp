/*
 * Drives an email change controller through start, resend, polling, cancel and teardown without a
 * real backend or real waiting. A scripted service supplies the answers and can block calls
 * midway, while a manual clock lets a test release one poll at a time. The controller reports each
 * accepted status to an observer and calls a completion callback when a pending change turns out
 * to be gone. Both callbacks write to vectors in the fixture under one mutex, because polls and
 * completions run beside the test thread. Tests therefore wait for a sleeper, a call count or a
 * completion before they check a result.
 */
#include "KavrelCore/Account/EmailChangeController.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

// A fixed start time makes every age exact: a mail sent at this value minus 59s is 59 seconds old
// until a test advances the clock.
const Date emailChangeControllerStart = Date{} + std::chrono::seconds(1'750'000'000);

EmailChangeStatus pending(std::string email, std::optional<Date> sentAt = std::nullopt) {
    return EmailChangeStatus{std::move(email), 0, sentAt};
}

/// Answers status calls from a queue (the last answer repeats), and can hold a status or a
/// cancel call until the test lets it go.
class ScriptedEmailChangeService final : public EmailChangeService {
public:
    std::expected<void, EmailChangeError> sendEmailChange(const std::string& newEmail,
                                                          const std::optional<std::string>& password) override {
        std::lock_guard guard(lock_);
        sends.emplace_back(newEmail, password);
        return sendAnswer;
    }

    // The call is counted before it blocks, so waitForStatusCalls can return while the call is
    // still held. The answer is picked only after the hold ends, so one queued in the meantime is
    // the one returned.
    std::expected<EmailChangeStatus, APIError> status() override {
        std::unique_lock guard(lock_);
        ++statusCalls;
        changed_.notify_all();
        changed_.wait(guard, [&] { return !holdStatus; });
        if (answerOnlyWhenCancelled) {
            // Stands for an answer that arrives just as the calling task is being cancelled.
            changed_.wait(guard, Task::currentStopToken(), [] { return false; });
        }
        // The queue must hold at least one answer. With {A, B} the calls get A, B, B and so on.
        auto answer = statusAnswers.front();
        if (statusAnswers.size() > 1) statusAnswers.pop_front();
        return answer;
    }

    std::expected<void, EmailChangeFailure> cancel() override {
        std::unique_lock guard(lock_);
        ++cancelCalls;
        changed_.notify_all();
        changed_.wait(guard, [&] { return !holdCancel; });
        return cancelAnswer;
    }

    // Replaces the whole queue, so answers left over from an earlier step are dropped.
    void answerStatus(std::initializer_list<std::expected<EmailChangeStatus, APIError>> answers) {
        std::lock_guard guard(lock_);
        statusAnswers.assign(answers.begin(), answers.end());
    }
    void setHoldStatus(bool hold) {
        std::lock_guard guard(lock_);
        holdStatus = hold;
        changed_.notify_all();
    }
    void setAnswerOnlyWhenCancelled(bool value) {
        std::lock_guard guard(lock_);
        answerOnlyWhenCancelled = value;
    }
    void setHoldCancel(bool hold) {
        std::lock_guard guard(lock_);
        holdCancel = hold;
        changed_.notify_all();
    }
    // The count is a total since construction, not since the last wait, so callers read
    // statusCallCount() first and add to it. The limit of 10s turns a call that never comes into a
    // failure instead of a hang.
    void waitForStatusCalls(int count) {
        std::unique_lock guard(lock_);
        ASSERT_TRUE(changed_.wait_for(guard, 10s, [&] { return statusCalls >= count; }));
    }
    void waitForCancelCalls(int count) {
        std::unique_lock guard(lock_);
        ASSERT_TRUE(changed_.wait_for(guard, 10s, [&] { return cancelCalls >= count; }));
    }
    int statusCallCount() {
        std::lock_guard guard(lock_);
        return statusCalls;
    }
    std::size_t sendCount() {
        std::lock_guard guard(lock_);
        return sends.size();
    }

    // A default-constructed expected<void, ...> holds success, so sending and cancelling succeed
    // unless a test assigns an error.
    std::expected<void, EmailChangeError> sendAnswer;
    std::expected<void, EmailChangeFailure> cancelAnswer;
    std::vector<std::pair<std::string, std::optional<std::string>>> sends;

private:
    std::mutex lock_;
    // The _any variant is needed because only it has a wait that takes a stop token.
    std::condition_variable_any changed_;
    std::deque<std::expected<EmailChangeStatus, APIError>> statusAnswers{EmailChangeStatus::none()};
    bool holdStatus = false;
    bool holdCancel = false;
    bool answerOnlyWhenCancelled = false;
    int statusCalls = 0;
    int cancelCalls = 0;
};

class EmailChangeControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedEmailChangeService> service = std::make_shared<ScriptedEmailChangeService>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(emailChangeControllerStart);

    std::mutex lock;
    std::condition_variable completedChanged;
    std::vector<std::string> completed;
    std::vector<EmailChangeStatus> observed;

    // Declared last on purpose: the initializer uses service and clock, and the callback uses the
    // mutex and vectors above. Members are destroyed in reverse order, so the controller goes
    // before anything its callback touches.
    std::shared_ptr<EmailChangeController> controller = EmailChangeController::create(service, clock, [this](const std::string& address) {
        std::lock_guard guard(lock);
        completed.push_back(address);
        completedChanged.notify_all();
    });

    void SetUp() override {
        controller->onStatusChange([this](const EmailChangeStatus& status) {
            std::lock_guard guard(lock);
            observed.push_back(status);
        });
    }
    void TearDown() override { controller->stopPolling(); }

    std::vector<EmailChangeStatus> observedStatuses() {
        std::lock_guard guard(lock);
        return observed;
    }
    /// Waits for `count` completions; with 0, gives a late completion a moment to show up.
    std::vector<std::string> completions(std::size_t count) {
        std::unique_lock guard(lock);
        // With count 0 the predicate asks for one completion, since "at least 0" would hold at
        // once and leave no time for an unwanted one to arrive.
        completedChanged.wait_for(guard, count == 0 ? 100ms : 10s, [&] { return completed.size() >= std::max<std::size_t>(count, 1); });
        return completed;
    }
    /// Brings the controller to "polling" with `address` pending.
    void startPending(const std::string& address) {
        // The answer is queued before start() because a successful start reads the status itself.
        // The sleeper shows that the poll task is running and waiting for its first interval.
        service->answerStatus({pending(address, emailChangeControllerStart)});
        ASSERT_TRUE(controller->start(address, std::nullopt));
        ASSERT_TRUE(clock->waitForSleepers(1));
    }
    /// Lets one poll cycle run up to its status call.
    void runOneCycle() {
        const int before = service->statusCallCount();
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(EmailChangeController::pollInterval);
        service->waitForStatusCalls(before + 1);
    }
};

}  // namespace

TEST_F(EmailChangeControllerTest, ResendCooldownIsClampedBetweenZeroAndSixtySeconds) {
    EXPECT_EQ(controller->resendCooldownRemaining(), 0);

    struct Case {
        double sentSecondsAgo;
        double remaining;
    };
    // The remaining time is 60 minus the age, clamped to 0..60. An age of 59 leaves 1, 61 gives -1
    // and becomes 0, and -30, a send time in the future, gives 90 and becomes 60.
    for (const auto& c : {Case{59, 1}, Case{60, 0}, Case{61, 0}, Case{0, 60}, Case{-30, 60}, Case{-1e9, 60}, Case{1e9, 0}}) {
        service->answerStatus({pending("new@example.com", emailChangeControllerStart - secondsToDuration(c.sentSecondsAgo))});
        controller->refreshStatus();
        EXPECT_DOUBLE_EQ(controller->resendCooldownRemaining(), c.remaining) << c.sentSecondsAgo;
        EXPECT_DOUBLE_EQ(controller->resendCooldownRemaining(emailChangeControllerStart), c.remaining) << c.sentSecondsAgo;
        EXPECT_EQ(controller->canResend(), c.remaining == 0) << c.sentSecondsAgo;
    }
}

TEST_F(EmailChangeControllerTest, ResendIsRefusedDuringTheCooldownAndSentAfterIt) {
    // At 59 seconds one second of cooldown is left, so the resend must be refused before it
    // reaches the service.
    service->answerStatus({pending("new@example.com", emailChangeControllerStart - 59s)});
    controller->refreshStatus();
    const auto refused = controller->resend("new@example.com", "geheim");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (EmailChangeError{EmailChangeErrorCode::rateLimited, "Wacht even voordat je opnieuw verstuurt."}));
    EXPECT_EQ(service->sendCount(), 0u);

    clock->advance(1);
    // A later sentAt in this answer proves that a successful resend reads the status again.
    service->answerStatus({pending("new@example.com", emailChangeControllerStart + 1s)});
    ASSERT_TRUE(controller->resend("new@example.com", "geheim"));
    ASSERT_EQ(service->sendCount(), 1u);
    EXPECT_EQ(service->sends[0].second, "geheim");
    EXPECT_EQ(controller->currentStatus().sentAt, emailChangeControllerStart + 1s);
    EXPECT_EQ(clock->sleeperCount(), 0);  // resend does not start polling
}

TEST_F(EmailChangeControllerTest, APollAnswerWithoutPendingChangeCompletesOnceAndEndsPolling) {
    startPending("new@example.com");
    EXPECT_EQ(observedStatuses().size(), 1u);

    service->answerStatus({pending("new@example.com", emailChangeControllerStart), EmailChangeStatus::none()});
    runOneCycle();  // still pending
    runOneCycle();  // confirmed
    // The callback can arrive only after the new status is stored, otherwise the status check that
    // follows would race with the poll task.
    EXPECT_EQ(completions(1), (std::vector<std::string>{"new@example.com"}));
    EXPECT_EQ(controller->currentStatus(), EmailChangeStatus::none());

    // The poll task ends: no further sleeper appears.
    clock->advance(EmailChangeController::pollInterval);
    EXPECT_FALSE(clock->waitForSleepers(1, 100ms));

    // Another empty answer only reaches the observers.
    controller->refreshStatus();
    // Four notifications: one from start, two from the poll cycles and one from this refresh,
    // which is reported although the status did not change.
    EXPECT_EQ(observedStatuses().size(), 4u);
    EXPECT_EQ(completions(0).size(), 1u);
}

TEST_F(EmailChangeControllerTest, AChangeToAnotherPendingAddressOnlyTellsObservers) {
    startPending("a@example.com");
    service->answerStatus({pending("b@example.com", emailChangeControllerStart)});
    runOneCycle();
    // The task sleeps again only after it has dealt with the answer, so this wait makes the checks
    // below reliable.
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(controller->currentStatus().pendingEmail, "b@example.com");
    EXPECT_TRUE(completions(0).empty());
}

TEST_F(EmailChangeControllerTest, AnUnreadableOrFailedStatusKeepsTheLastOneAndPollingGoesOn) {
    startPending("new@example.com");
    const auto observedBefore = observedStatuses().size();

    // The first cycle gets the decoding error and the second the network error. The latter
    // repeats, so the direct refresh at the end fails too and must return the kept status.
    service->answerStatus({std::unexpected(APIError::decoding("get_email_change_status: <html>")),
                           std::unexpected(APIError::network("offline"))});
    runOneCycle();
    runOneCycle();
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(controller->currentStatus().pendingEmail, "new@example.com");
    EXPECT_EQ(observedStatuses().size(), observedBefore);
    EXPECT_TRUE(completions(0).empty());

    EXPECT_EQ(controller->refreshStatus().pendingEmail, "new@example.com");
    EXPECT_EQ(observedStatuses().size(), observedBefore);
}

TEST_F(EmailChangeControllerTest, CancelShowsTheEmptyStatusStopsPollingAndNeverCompletes) {
    startPending("new@example.com");
    const auto observedBefore = observedStatuses().size();
    ASSERT_TRUE(controller->cancel());
    EXPECT_EQ(controller->currentStatus(), EmailChangeStatus::none());
    const auto statuses = observedStatuses();
    ASSERT_EQ(statuses.size(), observedBefore + 1);
    EXPECT_EQ(statuses.back(), EmailChangeStatus::none());
    // Checked without waiting: the poll task must have left its sleep by the time cancel()
    // returns.
    EXPECT_EQ(clock->sleeperCount(), 0);
    EXPECT_TRUE(completions(0).empty());
}

TEST_F(EmailChangeControllerTest, AFailedCancelLeavesStatusAndPollingAlone) {
    startPending("new@example.com");
    service->cancelAnswer = std::unexpected(EmailChangeFailure(APIError::timeout()));
    const auto failed = controller->cancel();
    ASSERT_FALSE(failed);
    EXPECT_EQ(std::get<APIError>(failed.error()), APIError::timeout());
    EXPECT_EQ(controller->currentStatus().pendingEmail, "new@example.com");
    EXPECT_EQ(clock->sleeperCount(), 1);
    service->answerStatus({pending("new@example.com", emailChangeControllerStart)});
    runOneCycle();
    EXPECT_TRUE(clock->waitForSleepers(1));
}

TEST_F(EmailChangeControllerTest, AFailedStartChangesNothing) {
    service->sendAnswer = std::unexpected(EmailChangeError{EmailChangeErrorCode::sameEmail, "same_email"});
    const auto failed = controller->start("old@example.com", std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, EmailChangeErrorCode::sameEmail);
    // A refused send ends the start there, with no status read, no notification and no polling.
    EXPECT_EQ(service->statusCallCount(), 0);
    EXPECT_TRUE(observedStatuses().empty());
    EXPECT_EQ(controller->currentStatus(), EmailChangeStatus::none());
    EXPECT_EQ(clock->sleeperCount(), 0);
}

TEST_F(EmailChangeControllerTest, AtMostOnePollTaskAndStopPollingLetsANewOneStart) {
    startPending("new@example.com");
    controller->startPollingIfNeeded();
    controller->startPollingIfNeeded();
    // A second poll task would show up as a second sleeper within this time.
    EXPECT_FALSE(clock->waitForSleepers(2, 100ms));
    controller->stopPolling();
    EXPECT_EQ(clock->sleeperCount(), 0);
    controller->startPollingIfNeeded();
    EXPECT_TRUE(clock->waitForSleepers(1));
}

TEST_F(EmailChangeControllerTest, NothingPendingMeansNoPolling) {
    controller->onAppForeground();
    EXPECT_EQ(service->statusCallCount(), 1);
    EXPECT_FALSE(clock->waitForSleepers(1, 100ms));
    // Has no sentAt: a pending address alone is enough to start polling.
    service->answerStatus({pending("new@example.com")});
    controller->onAppForeground();
    EXPECT_TRUE(clock->waitForSleepers(1));
}

TEST_F(EmailChangeControllerTest, APollAnswerArrivingAfterStopPollingIsNotApplied) {
    startPending("new@example.com");
    service->answerStatus({EmailChangeStatus::none()});
    // Set only after startPending, whose own status read would otherwise wait for a stop that
    // nobody requests. The poll's call now blocks until stopPolling() cancels it, so the empty
    // answer reaches a task that is already stopped.
    service->setAnswerOnlyWhenCancelled(true);
    runOneCycle();
    controller->stopPolling();
    EXPECT_EQ(controller->currentStatus().pendingEmail, "new@example.com");
    EXPECT_TRUE(completions(0).empty());
}

TEST_F(EmailChangeControllerTest, ARefreshAnswerArrivingAfterStopPollingIsNotApplied) {
    startPending("new@example.com");
    service->answerStatus({EmailChangeStatus::none()});
    service->setHoldStatus(true);
    const int before = service->statusCallCount();
    // This refresh runs outside the poll task, so ending that task does not end it. The controller
    // has to notice that polling was stopped in between and return the status it kept. The clock
    // stands still, so the next status call can only be this one.
    auto refresh = std::async(std::launch::async, [&] { return controller->refreshStatus(); });
    service->waitForStatusCalls(before + 1);
    controller->stopPolling();
    service->setHoldStatus(false);
    EXPECT_EQ(refresh.get().pendingEmail, "new@example.com");
    EXPECT_EQ(controller->currentStatus().pendingEmail, "new@example.com");
    EXPECT_TRUE(completions(0).empty());
}

TEST_F(EmailChangeControllerTest, AnswersDuringOrAcrossACancelNeverComplete) {
    startPending("new@example.com");
    service->answerStatus({EmailChangeStatus::none()});

    // A refresh asked before the cancel, answered after it.
    service->setHoldStatus(true);
    const int before = service->statusCallCount();
    auto early = std::async(std::launch::async, [&] { return controller->refreshStatus(); });
    service->waitForStatusCalls(before + 1);

    // The cancel is held at the backend; a refresh runs entirely inside it.
    service->setHoldCancel(true);
    auto cancelling = std::async(std::launch::async, [&] { return controller->cancel(); });
    // The status hold may be lifted only once the cancel has reached the service, otherwise the
    // early refresh could finish before the cancel began and count as a real completion.
    service->waitForCancelCalls(1);
    service->setHoldStatus(false);
    early.get();
    // The empty answer is ignored while the cancel is under way, as it may be the cancel's own
    // effect and not a confirmation.
    const auto inside = controller->refreshStatus();
    EXPECT_EQ(inside.pendingEmail, "new@example.com");
    EXPECT_EQ(controller->currentStatus().pendingEmail, "new@example.com");

    service->setHoldCancel(false);
    ASSERT_TRUE(cancelling.get());
    EXPECT_EQ(controller->currentStatus(), EmailChangeStatus::none());
    EXPECT_TRUE(completions(0).empty());
}

TEST_F(EmailChangeControllerTest, DroppingTheControllerEndsItsPollTask) {
    startPending("new@example.com");
    std::weak_ptr<EmailChangeController> weak = controller;
    controller.reset();
    // Expires only if the sleeping poll task holds no strong reference to the controller.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(clock->sleeperCount(), 0);
    controller = EmailChangeController::create(service, clock, nullptr);  // for TearDown
}

TEST(EmailChangeControllerCompletion, AControllerThatGoesCancelsItsRunningCompletionAndWaitsForIt) {
    auto service = std::make_shared<ScriptedEmailChangeService>();
    auto clock = std::make_shared<ManualClock>(emailChangeControllerStart);
    struct Progress {
        std::mutex lock;
        std::condition_variable_any changed;
        bool started = false;
        bool ended = false;
    };
    // Shared with the callback, so it stays valid for as long as either side uses it.
    auto progress = std::make_shared<Progress>();
    auto controller = EmailChangeController::create(service, clock, [progress](const std::string&) {
        // A session refresh that lasts until it is cancelled.
        std::unique_lock guard(progress->lock);
        progress->started = true;
        progress->changed.notify_all();
        progress->changed.wait(guard, Task::currentStopToken(), [] { return false; });
        progress->ended = true;
    });
    // Completion needs a step from pending to empty, so a pending status is read first. An empty
    // answer alone would complete nothing.
    service->answerStatus({pending("new@example.com")});
    controller->refreshStatus();
    service->answerStatus({EmailChangeStatus::none()});
    controller->refreshStatus();
    {
        // Waits until the completion is running, so the reset meets it midway. The inner block
        // releases the mutex before the reset: the callback must lock it again to leave its wait,
        // and the reset waits for the callback, so holding it would deadlock.
        std::unique_lock guard(progress->lock);
        ASSERT_TRUE(progress->changed.wait_for(guard, 10s, [&] { return progress->started; }));
    }
    controller.reset();
    std::lock_guard guard(progress->lock);
    EXPECT_TRUE(progress->ended) << "the completion outlived its controller";
}
