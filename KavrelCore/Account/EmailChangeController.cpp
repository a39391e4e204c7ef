/*
 * Follows a pending address change by asking the service for its status and passing each readable
 * answer to `apply`, which stores it, tells the observers and starts the completion when a pending
 * address has gone. Manual refreshes and the poll task share this path. One mutex guards the
 * status, the tasks and the epoch, but is not held during service calls or observers. An asker
 * notes the epoch before its question, and `apply` drops the answer if the epoch has moved since.
 */
#include "KavrelCore/Account/EmailChangeController.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavrel {

// The constructor is private, so `make_shared` cannot reach it. A shared owner is required,
// because polling uses `weak_from_this`.
std::shared_ptr<EmailChangeController> EmailChangeController::create(std::shared_ptr<EmailChangeService> service,
                                                                     std::shared_ptr<Clock> clock,
                                                                     Completion onCompleted) {
    return std::shared_ptr<EmailChangeController>(
        new EmailChangeController(std::move(service), std::move(clock), std::move(onCompleted)));
}

EmailChangeController::EmailChangeController(std::shared_ptr<EmailChangeService> service, std::shared_ptr<Clock> clock,
                                             Completion onCompleted)
    : service_(std::move(service)), clock_(std::move(clock)), onCompleted_(std::move(onCompleted)) {}

EmailChangeController::~EmailChangeController() {
    // Runs on the poll thread when that cycle held the last reference; Task then detaches that
    // thread, which is ending. A completion still running is cancelled and waited for.
    Task poll;
    Task completion;
    {
        // The tasks move to locals that outlive this block, so they are ended with the lock free;
        // a poll cycle may need it to finish.
        std::lock_guard guard(lock_);
        poll = std::move(pollTask_);
        completion = std::move(completionTask_);
    }
}

EmailChangeStatus EmailChangeController::currentStatus() const {
    std::lock_guard guard(lock_);
    return lastKnown_;
}

void EmailChangeController::onStatusChange(Observer observer) {
    std::lock_guard guard(lock_);
    observers_.push_back(std::move(observer));
}

double EmailChangeController::resendCooldownRemaining(std::optional<Date> now) const {
    std::optional<Date> sentAt;
    {
        std::lock_guard guard(lock_);
        sentAt = lastKnown_.sentAt;
    }
    if (!sentAt) return 0;
    const Date moment = now ? *now : clock_->now();
    // Sent 45 s ago leaves 15. Sent 100 s ago gives -40, clamped to 0; a time 30 s ahead gives 90,
    // clamped to 60.
    const double remaining = resendCooldown - secondsBetween(*sentAt, moment);
    // A sending time in the future (clocks apart) must not lock the user out for longer.
    if (std::isnan(remaining)) return 0;
    return std::clamp(remaining, 0.0, resendCooldown);
}

bool EmailChangeController::canResend(std::optional<Date> now) const {
    return resendCooldownRemaining(now) <= 0;
}

std::uint64_t EmailChangeController::currentEpoch() const {
    std::lock_guard guard(lock_);
    return epoch_;
}

bool EmailChangeController::apply(const EmailChangeStatus& status, bool completionAllowed,
                                  std::optional<std::uint64_t> askedAt) {
    EmailChangeStatus previous;
    std::vector<Observer> observers;
    Task ended;
    {
        std::lock_guard guard(lock_);
        // Checked under the same lock that stores the status, so no cancellation can slip in
        // between. `cancel` passes no epoch and thereby skips the check.
        if (askedAt && (*askedAt != epoch_ || cancelsInFlight_ > 0)) return false;
        previous = std::exchange(lastKnown_, status);
        // Copied so that observers run without the lock and may call back into the controller.
        observers = observers_;
        // Two askers may both hold epoch 3. The first answer without a pending change moves it to
        // 4, so the second is dropped and the completion is not started twice.
        if (!status.hasPendingEmail()) {
            ended = std::move(pollTask_);
            ++epoch_;
        }
    }
    // Let the ended poll task go outside the lock (joined, or detached when it is this thread).
    ended = Task();

    for (const auto& observer : observers) observer(status);

    if (completionAllowed && previous.hasPendingEmail() && !status.hasPendingEmail() && onCompleted_) {
        // On a task of its own: the completion (a session refresh) must not hold up the caller.
        Task earlier;
        {
            std::lock_guard guard(lock_);
            earlier = std::move(completionTask_);
            // The task captures the callback and the address, not the controller, so it does not
            // keep the controller alive.
            completionTask_ =
                Task([completion = onCompleted_, address = *previous.pendingEmail] { completion(address); });
        }
        // An earlier completion (of an earlier change) is let finish, not cut short.
        earlier.join();
    }
    return true;
}

EmailChangeStatus EmailChangeController::refreshStatus() {
    // Must come before the question: read afterwards, it would hide a cancellation made during the
    // wait.
    const auto askedAt = currentEpoch();
    const auto answer = service_->status();
    if (answer && apply(*answer, true, askedAt)) return *answer;
    return currentStatus();
}

std::expected<void, EmailChangeError> EmailChangeController::start(const std::string& newEmail,
                                                                   const std::optional<std::string>& password) {
    if (auto sent = service_->sendEmailChange(newEmail, password); !sent) return sent;
    // Polling starts only if the stored status is pending, so the refresh comes first. A failed
    // refresh does not fail the call, as the request was already accepted.
    refreshStatus();
    startPollingIfNeeded();
    return {};
}

std::expected<void, EmailChangeError> EmailChangeController::resend(const std::string& newEmail,
                                                                    const std::optional<std::string>& password) {
    if (resendCooldownRemaining() > 0) {
        return std::unexpected(EmailChangeError{EmailChangeErrorCode::rateLimited, resendTooSoonMessage});
    }
    if (auto sent = service_->sendEmailChange(newEmail, password); !sent) return sent;
    refreshStatus();
    return {};
}

std::expected<void, EmailChangeFailure> EmailChangeController::cancel() {
    {
        std::lock_guard guard(lock_);
        // Epoch 5 becomes 6 here and 7 after the call. Answers asked at 5 or 6 are then stale, and
        // the counter refuses those that arrive during the call.
        ++epoch_;
        ++cancelsInFlight_;
    }
    auto cancelled = service_->cancel();
    {
        std::lock_guard guard(lock_);
        --cancelsInFlight_;
        ++epoch_;
    }
    // After a failure the last known status stays and the poll task goes on.
    if (!cancelled) return cancelled;
    apply(EmailChangeStatus::none(), false, std::nullopt);
    stopPolling();
    return {};
}

void EmailChangeController::startPollingIfNeeded() {
    std::lock_guard guard(lock_);
    if (!lastKnown_.hasPendingEmail() || pollTask_.isStarted()) return;
    // Holds the controller weakly while it sleeps and strongly for one cycle, so waiting does not
    // keep it alive. The first question follows after one interval.
    pollTask_ = Task([weak = weak_from_this(), clock = clock_] {
        while (!Task::isCurrentCancelled()) {
            (void)clock->sleep(pollInterval);  // a cut-short sleep counts as a finished one
            if (Task::isCurrentCancelled()) return;
            const auto self = weak.lock();
            if (!self) return;
            if (!self->pollOnce()) {
                self->forgetPollTaskIfCurrent();
                return;
            }
        }
    });
}

bool EmailChangeController::pollOnce() {
    const auto askedAt = currentEpoch();
    const auto answer = service_->status();
    // The task may have been cancelled while the service was answering; its answer is then not
    // applied.
    if (Task::isCurrentCancelled()) return false;
    if (answer && apply(*answer, true, askedAt)) return answer->hasPendingEmail();
    // After an unreadable or dropped answer, polling goes on as long as the stored status is
    // pending.
    return currentStatus().hasPendingEmail();
}

void EmailChangeController::forgetPollTaskIfCurrent() {
    Task ended;
    {
        std::lock_guard guard(lock_);
        // `apply` may already have taken this task out and a new one may have started, so only the
        // caller's own handle is removed.
        if (pollTask_.isCurrent()) ended = std::move(pollTask_);
    }
}

void EmailChangeController::stopPolling() {
    Task stopped;
    {
        std::lock_guard guard(lock_);
        stopped = std::move(pollTask_);
        // Also drops answers still on their way. The stored status stays, so
        // `startPollingIfNeeded` can resume.
        ++epoch_;
    }
}

void EmailChangeController::onAppForeground() {
    refreshStatus();
    startPollingIfNeeded();
}

}  // namespace kavrel
