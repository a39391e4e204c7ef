/*
 * Reads the steady clock for interval timing, scaled to the tick of Date, and leaves sleeping to
 * SystemClock.
 */
#include "Kavrel/Native/MonotonicClock.hpp"

namespace kavrel {

Date MonotonicClock::now() const {
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    return Date{std::chrono::duration_cast<Date::duration>(elapsed)};
}

std::expected<void, Cancelled> MonotonicClock::sleep(double seconds) { return SystemClock().sleep(seconds); }

}  // namespace kavrel
