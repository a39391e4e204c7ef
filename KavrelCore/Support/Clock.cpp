/*
 * Implements real waiting and hand-driven waiting behind one interface, both cancelled through the
 * current task's stop token. In the manual clock, one mutex guards the time, the call counter and
 * the list of sleepers, and one condition variable announces changes to them. A blocked sleeper
 * adds its own entry, `advance` marks entries as woken, and the sleeper removes its entry when it
 * runs again. Tests watch the same list to learn when a thread has parked.
 */
#include "KavrelCore/Support/Clock.hpp"

#include "KavrelCore/Support/Task.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace kavrel {

std::chrono::system_clock::duration secondsToDuration(double seconds) {
    // Clamping lets not-a-number through, and converting that to an integer count is undefined, so
    // it becomes zero here.
    if (std::isnan(seconds)) {
        return {};
    }
    // About a century either way; beyond that a wait is as good as forever.
    constexpr double limit = 100.0 * 365 * 24 * 3600;
    const double clamped = std::clamp(seconds, -limit, limit);
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(clamped));
}

double secondsBetween(Date from, Date to) {
    // The clock counts nanoseconds in 64 bits: dates more than about 292 years apart overflow a
    // plain subtraction. Those are taken apart in seconds, where a nanosecond no longer matters.
    Date::rep difference = 0;
    if (!__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(), &difference)) {
        return std::chrono::duration<double>(Date::duration(difference)).count();
    }
    return std::chrono::duration<double>(to.time_since_epoch()).count() -
           std::chrono::duration<double>(from.time_since_epoch()).count();
}

Date SystemClock::now() const { return std::chrono::system_clock::now(); }

std::expected<void, Cancelled> SystemClock::sleep(double seconds) {
    const std::stop_token token = Task::currentStopToken();
    if (token.stop_requested()) {
        return std::unexpected(Cancelled{});
    }
    // Written as a negation so that not-a-number, which fails every comparison, also returns at
    // once.
    if (!(seconds > 0)) {
        return {};
    }
    std::mutex mutex;
    std::condition_variable_any wakeup;
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(secondsToDuration(seconds));
    // Nothing notifies this local condition variable, and the predicate stays false, so only the
    // deadline or a stop request ends the wait. Spurious wake-ups go back to waiting.
    wakeup.wait_until(lock, token, deadline, [] { return false; });
    if (token.stop_requested()) {
        return std::unexpected(Cancelled{});
    }
    return {};
}

ManualClock::ManualClock(Date start, SleepMode mode) : mode_(mode), current_(start) {}

Date ManualClock::now() const {
    std::lock_guard guard(lock_);
    return current_;
}

std::expected<void, Cancelled> ManualClock::sleep(double seconds) {
    const std::stop_token token = Task::currentStopToken();
    std::unique_lock lock(lock_);
    // Counted before the cancellation check, so a cancelled call uses up a number too.
    const long number = ++sleepsBegun_;
    if (token.stop_requested()) {
        changed_.notify_all();
        return std::unexpected(Cancelled{});
    }
    if (mode_ == SleepMode::advancesTime) {
        current_ += secondsToDuration(seconds);
        lock.unlock();
        changed_.notify_all();
        std::this_thread::yield();
        return {};
    }
    const Date deadline = current_ + secondsToDuration(std::max(seconds, 0.0));
    if (deadline <= current_) {
        changed_.notify_all();
        return {};
    }
    // A list keeps this iterator valid while other threads add and remove their own entries.
    const auto me = sleepers_.insert(sleepers_.end(), Sleeper{number, deadline, token});
    changed_.notify_all();
    // A stop request wakes this wait and every other waiter on `changed_`, so those counting
    // the parked sleepers see the cancelled one leave the count at once.
    const bool woken = changed_.wait(lock, token, [&] { return me->woken; });
    sleepers_.erase(me);
    changed_.notify_all();
    // If `advance` marked the entry before the stop request came, the sleep still counts as
    // completed.
    if (!woken) {
        return std::unexpected(Cancelled{});
    }
    return {};
}

void ManualClock::advance(double seconds) {
    {
        std::lock_guard guard(lock_);
        current_ += secondsToDuration(seconds);
        for (Sleeper& sleeper : sleepers_) {
            // A sleeper cancelled first stays cancelled: the step does not turn it into a wake.
            if (sleeper.deadline <= current_ && isParked(sleeper)) {
                sleeper.woken = true;
            }
        }
    }
    changed_.notify_all();
}

// The caller must hold `lock_`. It is not taken here because the predicate of `waitForSleepers`
// runs with it held, and the mutex is not recursive.
int ManualClock::parkedCount() const {
    return static_cast<int>(std::count_if(sleepers_.begin(), sleepers_.end(),
                                          [this](const Sleeper& sleeper) { return isParked(sleeper); }));
}

int ManualClock::sleeperCount() const {
    std::lock_guard guard(lock_);
    return parkedCount();
}

bool ManualClock::waitForSleepers(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return parkedCount() >= count; });
}

long ManualClock::sleepsBegun() const {
    std::lock_guard guard(lock_);
    return sleepsBegun_;
}

bool ManualClock::waitForSleep(long number, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::any_of(sleepers_.begin(), sleepers_.end(),
                           [&](const Sleeper& sleeper) { return sleeper.number >= number && isParked(sleeper); });
    });
}

bool ManualClock::step(double seconds, std::chrono::milliseconds timeout) {
    // Read before advancing, or a fast loop could begin its next sleep first and be missed. With a
    // loop parked in call 3, this waits for call 4 or later. If `seconds` falls short of the
    // loop's deadline, no new sleep begins and the wait can time out.
    const long before = sleepsBegun();
    advance(seconds);
    return waitForSleep(before + 1, timeout);
}

}  // namespace kavrel
