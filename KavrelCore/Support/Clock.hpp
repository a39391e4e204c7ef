#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>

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
class ManualClock final : public Clock {
public:
    enum class SleepMode { waitsForAdvance, advancesTime };

    explicit ManualClock(Date start = Date{}, SleepMode mode = SleepMode::waitsForAdvance);

    Date now() const override;
    [[nodiscard]] std::expected<void, Cancelled> sleep(double seconds) override;

    /// Moves the time by `seconds` (negative moves it back) and wakes every sleeper whose
    /// deadline has come.
    void advance(double seconds);
    /// Number of threads currently waiting in `sleep`.
    int sleeperCount() const;
    /// Blocks (in real time, up to `timeout`) until at least `count` threads wait in `sleep`.
    /// Returns false on time-out.
    bool waitForSleepers(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    SleepMode mode_;
    mutable std::mutex lock_;
    mutable std::condition_variable_any changed_;
    Date current_;
    int sleepers_ = 0;
};

/// Seconds as a clock duration, clamped so that huge or infinite values cannot overflow.
std::chrono::system_clock::duration secondsToDuration(double seconds);
/// The distance between two dates in seconds.
double secondsBetween(Date from, Date to);

}  // namespace kavrel
