#pragma once

#include "KavrelCore/Support/Clock.hpp"

namespace kavrel {

/// A clock that never jumps: its dates count from an arbitrary start and only move forward, so
/// intervals measured with it survive changes of the wall clock. Only for measuring intervals.
class MonotonicClock final : public Clock {
public:
    Date now() const override;
    [[nodiscard]] std::expected<void, Cancelled> sleep(double seconds) override;
};

}  // namespace kavrel
