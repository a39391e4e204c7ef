#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace kavrel {

/// Lets at most one pair of levels through per twelfth of a second, and none while nothing
/// shows them. Called on the recorder's threads; the time comes from a monotonic source, so a
/// wall-clock jump cannot stall it.
class LevelThrottle {
public:
    static constexpr double interval = 1.0 / 12.0;
    /// Seconds on a monotonic clock.
    using MonotonicSeconds = std::function<double()>;

    explicit LevelThrottle(MonotonicSeconds now = steadySeconds);

    /// True when a pair arriving now may pass; it then counts as the last one let through.
    bool admit();
    /// Whether levels are wanted at all (a view shows them); any thread.
    void setWanted(bool wanted) { wanted_.store(wanted, std::memory_order_relaxed); }

    static double steadySeconds();

private:
    const MonotonicSeconds now_;
    std::mutex lock_;
    std::optional<double> last_;  // guarded by lock_; nothing before the first pair
    std::atomic<bool> wanted_{true};
};

}  // namespace kavrel
