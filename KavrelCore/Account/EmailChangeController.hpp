#pragma once

#include "KavrelCore/Account/EmailChangeService.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// Keeps one user's pending change of sign-in address up to date while a settings screen shows
/// it: starts, resends (not within 60 s of the last mail) and cancels a change, polls every
/// 10 s while one is pending, tells its observers every status it applies, and calls the
/// completion once when a pending change disappears from a readable answer (the user
/// confirmed it).
///
/// Answers that arrive after `cancel()` or `stopPolling()` (or after the poll was ended by an
/// answer without a pending change) are dropped, and an answer that cannot be read changes
/// nothing, so a change is never reported confirmed by mistake.
///
/// Made through `create` (its poll task holds it weakly). Blocking operations belong on worker
/// threads; observers run on the thread that applied the status, after the lock is released.
class EmailChangeController : public std::enable_shared_from_this<EmailChangeController> {
public:
    static constexpr double pollInterval = 10;
    static constexpr double resendCooldown = 60;
    static constexpr const char* resendTooSoonMessage = "Wacht even voordat je opnieuw verstuurt.";

    using Observer = std::function<void(const EmailChangeStatus&)>;
    /// Called with the address whose change completed, on a task the controller owns: its
    /// destruction cancels a completion still running and waits for it.
    using Completion = std::function<void(const std::string&)>;

    static std::shared_ptr<EmailChangeController> create(std::shared_ptr<EmailChangeService> service,
                                                         std::shared_ptr<Clock> clock, Completion onCompleted);
    ~EmailChangeController();

    EmailChangeController(const EmailChangeController&) = delete;
    EmailChangeController& operator=(const EmailChangeController&) = delete;

    EmailChangeStatus currentStatus() const;
    /// Not called for the current status; observers are never removed.
    void onStatusChange(Observer observer);

    /// Seconds until a resend is allowed, between 0 and 60 whatever the clocks say; 0 without a
    /// sending time. `now` defaults to the clock's time.
    double resendCooldownRemaining(std::optional<Date> now = std::nullopt) const;
    bool canResend(std::optional<Date> now = std::nullopt) const;

    /// Asks the backend once and applies the answer; on failure (or when the answer came too
    /// late to apply) the last known status, unchanged.
    EmailChangeStatus refreshStatus();

    /// Sends the first request of a change, refreshes, and starts polling when pending.
    std::expected<void, EmailChangeError> start(const std::string& newEmail, const std::optional<std::string>& password);
    /// Sends again, refused with `rateLimited` during the cool-down; then refreshes.
    std::expected<void, EmailChangeError> resend(const std::string& newEmail, const std::optional<std::string>& password);
    /// Withdraws the change: observers see the empty status, polling stops, no completion.
    std::expected<void, EmailChangeFailure> cancel();

    void startPollingIfNeeded();
    void stopPolling();
    /// Refresh, then start polling when pending.
    void onAppForeground();

private:
    EmailChangeController(std::shared_ptr<EmailChangeService> service, std::shared_ptr<Clock> clock,
                          Completion onCompleted);

    /// Applies `status` unless `askedAt` is given and the answer is stale: the epoch moved on
    /// (stop, cancel, or the poll ended) or a cancellation is under way. True when applied.
    bool apply(const EmailChangeStatus& status, bool completionAllowed, std::optional<std::uint64_t> askedAt);
    std::uint64_t currentEpoch() const;
    /// One poll cycle after the sleep; false when polling should end.
    bool pollOnce();
    /// Lets a poll task that ends by itself make room for the next one.
    void forgetPollTaskIfCurrent();

    std::shared_ptr<EmailChangeService> service_;
    std::shared_ptr<Clock> clock_;
    Completion onCompleted_;

    mutable std::mutex lock_;
    Task pollTask_;
    Task completionTask_;
    EmailChangeStatus lastKnown_;
    std::vector<Observer> observers_;
    /// Moves on whenever answers asked before must no longer be applied.
    std::uint64_t epoch_ = 0;
    int cancelsInFlight_ = 0;
};

}  // namespace kavrel
