#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kavrel::test {

/// A manual clock that also counts the sleeps begun, so a test can move one background loop
/// exactly one pass: `step` advances the time and returns once the loop has started its next
/// sleep (it has done everything the pass does before it).
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(Date start = Date{}) : clock_(start) {}

    Date now() const override { return clock_.now(); }

    std::expected<void, Cancelled> sleep(double seconds) override {
        {
            std::lock_guard guard(lock_);
            ++sleepsBegun_;
        }
        changed_.notify_all();
        return clock_.sleep(seconds);
    }

    /// Advances the time without waiting for anyone.
    void advance(double seconds) { clock_.advance(seconds); }

    /// Waits until `count` sleeps have been begun in all and the sleepers are parked.
    bool waitForSleeps(long count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, limit, [&] { return sleepsBegun_ >= count; })) return false;
        guard.unlock();
        return clock_.waitForSleepers(1, limit);
    }

    long sleepsBegun() const {
        std::lock_guard guard(lock_);
        return sleepsBegun_;
    }

    /// With one loop parked in its sleep: advances by `seconds` and waits until the loop is
    /// parked in its next sleep.
    bool step(double seconds) {
        const long before = sleepsBegun();
        clock_.advance(seconds);
        return waitForSleeps(before + 1);
    }

private:
    ManualClock clock_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    long sleepsBegun_ = 0;
};

}  // namespace kavrel::test
