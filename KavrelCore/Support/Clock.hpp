#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <list>
#include <mutex>
#include <stop_token>

namespace kavrel {

using Date = std::chrono::system_clock::time_point;

/// The failure of a wait that was cut short because its task was cancelled.
struct Cancelled {};

/// How the core services read the time and wait. Every timestamp, expiry check, poll and delay
/// of the core goes through an injected clock, so tests can drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    /// Waits `seconds` (negative or not-a-number waits no time). Returns early with `Cancelled`
    /// when the current task (`Task::currentStopToken()`) is cancelled before or during the wait.
    [[nodiscard]] virtual std::expected<void, Cancelled> sleep(double seconds) = 0;
};

/// The wall clock.
class SystemClock final : public Clock {
public:
    Date now() const override;
    [[nodiscard]] std::expected<void, Cancelled> sleep(double seconds) override;
};

/// A clock whose time moves only by hand.
///
/// By default a sleeper blocks until `advance` brings the time to its deadline, so a test
/// steps background polls and back-off exactly (`waitForSleepers` tells when they are parked).
/// Made with `SleepMode::advancesTime`, `sleep` instead moves the time forward itself and
/// returns at once, for single-threaded code that only needs time to pass.
///
/// A sleeper counts as parked from the moment it waits until `advance` reaches its deadline or
/// its task is cancelled, not until its thread runs again: so a test that steps the clock and
/// then waits for a sleeper waits for the next sleep, never for the one the step just ended.
class ManualClock final : public Clock {
public:
    enum class SleepMode { waitsForAdvance, advancesTime };

    explicit ManualClock(Date start = Date{}, SleepMode mode = SleepMode::waitsForAdvance);

    Date now() const override;
    [[nodiscard]] std::expected<void, Cancelled> sleep(double seconds) override;

    /// Moves the time by `seconds` (negative moves it back) and wakes every sleeper whose
    /// deadline has come. A woken sleeper stays woken if the time is then moved back.
    void advance(double seconds);
    /// Number of threads parked in `sleep`: neither woken by a step nor cancelled.
    int sleeperCount() const;
    /// Blocks (in real time, up to `timeout`) until at least `count` threads are parked in
    /// `sleep`. Returns false on time-out.
    bool waitForSleepers(int count, std::chrono::milliseconds timeout = defaultTimeout) const;

    /// Calls of `sleep` since the clock was made (those that returned at once included).
    long sleepsBegun() const;
    /// Blocks (in real time, up to `timeout`) until the `number`-th call of `sleep` (counted
    /// from 1), or a later one, is parked. Returns false on time-out.
    bool waitForSleep(long number, std::chrono::milliseconds timeout = defaultTimeout) const;
    /// For a loop parked in its sleep: advances by `seconds` and waits until the loop has done
    /// what comes before its next sleep and is parked there. Returns false on time-out.
    bool step(double seconds, std::chrono::milliseconds timeout = defaultTimeout);

    /// Long enough for a thread to reach its wait on a loaded two-core machine under a sanitizer.
    static constexpr std::chrono::milliseconds defaultTimeout{30000};

private:
    struct Sleeper {
        long number;
        Date deadline;
        std::stop_token token;
        bool woken = false;
    };

    bool isParked(const Sleeper& sleeper) const { return !sleeper.woken && !sleeper.token.stop_requested(); }
    int parkedCount() const;

    SleepMode mode_;
    mutable std::mutex lock_;
    mutable std::condition_variable_any changed_;
    Date current_;
    std::list<Sleeper> sleepers_;
    long sleepsBegun_ = 0;
};

/// Seconds as a clock duration, clamped so that huge or infinite values cannot overflow.
std::chrono::system_clock::duration secondsToDuration(double seconds);
/// The distance between two dates in seconds, also for dates centuries apart.
double secondsBetween(Date from, Date to);

}  // namespace kavrel
