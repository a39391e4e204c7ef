#include "KavrelCore/Support/Clock.hpp"

#include "KavrelCore/Support/Task.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace kavrel {

std::chrono::system_clock::duration secondsToDuration(double seconds) {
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
    return std::chrono::duration<double>(to - from).count();
}

Date SystemClock::now() const { return std::chrono::system_clock::now(); }

std::expected<void, Cancelled> SystemClock::sleep(double seconds) {
    const std::stop_token token = Task::currentStopToken();
    if (token.stop_requested()) {
        return std::unexpected(Cancelled{});
    }
    if (!(seconds > 0)) {
        return {};
    }
    std::mutex mutex;
    std::condition_variable_any wakeup;
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(secondsToDuration(seconds));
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
    if (token.stop_requested()) {
        return std::unexpected(Cancelled{});
    }
    if (mode_ == SleepMode::advancesTime) {
        current_ += secondsToDuration(seconds);
        lock.unlock();
        std::this_thread::yield();
        return {};
    }
    const Date deadline = current_ + secondsToDuration(std::max(seconds, 0.0));
    ++sleepers_;
    changed_.notify_all();
    const bool reached = changed_.wait(lock, token, [&] { return current_ >= deadline; });
    --sleepers_;
    changed_.notify_all();
    if (!reached) {
        return std::unexpected(Cancelled{});
    }
    return {};
}

void ManualClock::advance(double seconds) {
    {
        std::lock_guard guard(lock_);
        current_ += secondsToDuration(seconds);
    }
    changed_.notify_all();
}

int ManualClock::sleeperCount() const {
    std::lock_guard guard(lock_);
    return sleepers_;
}

bool ManualClock::waitForSleepers(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (sleepers_ < count) {
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && sleepers_ < count) {
            return false;
        }
    }
    return true;
}

}  // namespace kavrel
