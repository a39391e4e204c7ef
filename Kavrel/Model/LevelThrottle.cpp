/*
 * Decides for each arriving pair whether it passes, by comparing the clock with the time of the
 * last pair let through.
 */
#include "Kavrel/Model/LevelThrottle.hpp"

#include <chrono>

namespace kavrel {

LevelThrottle::LevelThrottle(MonotonicSeconds now) : now_(std::move(now)) {}

bool LevelThrottle::admit() {
    if (!wanted_.load(std::memory_order_relaxed)) return false;
    const double now = now_();
    std::lock_guard guard(lock_);
    // A refused pair leaves `last_` alone, so frequent calls cannot put off the next pass.
    if (last_ && now - *last_ < interval) return false;
    last_ = now;
    return true;
}

double LevelThrottle::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace kavrel
