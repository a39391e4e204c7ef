#pragma once

#include "Platform/Audio/GraphTimeLine.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace kavrel {

/// The cycles a graph's driver did not run: a driver woken late (a timer on a loaded machine)
/// moves its ticks and time on by the cycles it missed, and every stream it runs finds the same
/// jump in the same cycle. Nothing was recorded in those cycles: the sound before and after them
/// follows on without a gap (a source holds what came meanwhile, a player's sound waits), so no
/// stream lost anything there, and the time line leaves them out rather than fill them with
/// silence. A jump that one stream alone shows (its reader missed cycles the driver ran, and
/// another stream of it had) is that stream's loss, and stays.
///
/// A capture's streams are read through one of these, on their data thread, cycle by cycle; the
/// time left out so far is read from any thread.
class GraphSkips {
public:
    /// A jump of fewer ticks than this is the rounding of a stream resampled from its driver's
    /// rate, not a cycle missed.
    static constexpr double toleranceTicks = 4;
    /// Streams whose ticks and time agree to within this (seconds) are run by the same driver.
    static constexpr double sameDriverSeconds = 0.05;
    /// A driver not seen for this long (seconds) is forgotten (it stopped, or started afresh).
    static constexpr double forgetSeconds = 10;

    /// A stream's blocks of one cycle: the first at `first`, the cycle ending at `endTicks`.
    /// Answers where they lie with every cycle its driver missed so far left out (the time
    /// left out of `now` in `missed`).
    GraphPosition place(const GraphPosition& first, std::uint64_t endTicks);
    /// How much time the drivers missed so far (the least of them, nanoseconds).
    std::int64_t skippedNanoseconds() const { return skipped_.load(std::memory_order_relaxed); }

private:
    struct Skip {
        std::uint64_t until = 0;   // the first tick after it
        std::uint64_t ticks = 0;   // missed up to its end, in all
        std::int64_t nanoseconds = 0;
    };
    struct Driver {
        std::uint32_t rate = 0;
        double offset = 0;          // ticks as time, less the cycle's time (ns)
        std::uint64_t end = 0;      // where its last cycle seen ends
        std::int64_t seen = 0;      // that cycle's time
        std::deque<Skip> skips;     // the latest last
        Skip before;                // what was missed before the first one kept
    };
    static Skip missedBefore(const Driver& driver, std::uint64_t ticks);

    std::vector<Driver> drivers_;
    std::atomic<std::int64_t> skipped_ = 0;
};

}  // namespace kavrel
