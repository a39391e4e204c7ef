/*
 * Leaves the cycles a driver missed out of each block's ticks and time. A block's driver is found
 * by rate and clock offset, and a jump past that driver's last end is kept as a skip with running
 * totals. Streams of one driver share these skips, so the first to show a jump settles it for the
 * rest.
 */
#include "Platform/Audio/GraphSkips.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrel {

namespace {
/// The most skips a driver keeps: its streams read cycles close together, never far back.
constexpr std::size_t keptSkips = 64;
}  // namespace

GraphPosition GraphSkips::place(const GraphPosition& first, std::uint64_t endTicks) {
    if (first.rate == 0) {
        return first;
    }
    const double offset = static_cast<double>(first.ticks) * 1e9 / first.rate - static_cast<double>(first.now);
    std::erase_if(drivers_, [&](const Driver& driver) {
        return static_cast<double>(first.now - driver.seen) > forgetSeconds * 1e9;
    });
    auto driver = std::find_if(drivers_.begin(), drivers_.end(), [&](const Driver& known) {
        // A missed cycle moves ticks and time on together, so the offset still matches after it.
        return known.rate == first.rate && std::abs(known.offset - offset) <= sameDriverSeconds * 1e9;
    });
    if (driver == drivers_.end()) {
        drivers_.push_back({first.rate, offset, endTicks, first.now, {}, {}});
        driver = std::prev(drivers_.end());
    } else {
        if (static_cast<double>(first.ticks) > static_cast<double>(driver->end) + toleranceTicks) {
            // No stream of this driver had a cycle since its last one ended: it missed them.
            const Skip last = driver->skips.empty() ? driver->before : driver->skips.back();
            // With the end at 48000 and a block at 49024, 1024 ticks are missed: 21333333 ns at
            // rate 48000.
            const std::uint64_t missed = first.ticks - driver->end;
            const auto nanoseconds = static_cast<std::int64_t>(std::llround(static_cast<double>(missed) * 1e9 / first.rate));
            driver->skips.push_back({first.ticks, last.ticks + missed, last.nanoseconds + nanoseconds});
            if (driver->skips.size() > keptSkips) {
                // Totals are cumulative, so this one skip stands for all dropped so far.
                driver->before = driver->skips.front();
                driver->skips.pop_front();
            }
        }
        // A stream read behind the others must not pull the end back, or the next block ahead
        // would pass for a jump.
        driver->end = std::max(driver->end, endTicks);
        driver->offset = offset;
        driver->seen = std::max(driver->seen, first.now);
    }
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (const Driver& known : drivers_) {
        // A driver just added counts as zero, so the least can fall again.
        least = std::min(least, (known.skips.empty() ? known.before : known.skips.back()).nanoseconds);
    }
    skipped_.store(least, std::memory_order_relaxed);
    const Skip missed = missedBefore(*driver, first.ticks);
    return {first.ticks - missed.ticks, first.rate, first.now - missed.nanoseconds, first.missed + missed.nanoseconds};
}

GraphSkips::Skip GraphSkips::missedBefore(const Driver& driver, std::uint64_t ticks) {
    // Newest first: a block from before the latest jump, read after it, gets the earlier total.
    for (auto skip = driver.skips.rbegin(); skip != driver.skips.rend(); ++skip) {
        if (skip->until <= ticks) {
            return *skip;
        }
    }
    return driver.before;
}

}  // namespace kavrel
