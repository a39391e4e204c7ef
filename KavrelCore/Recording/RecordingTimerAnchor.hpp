#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <optional>

namespace kavrel {

/// What every screen draws the recording timer from: the start moved forward by the finished
/// pauses, and the start of the running pause. Known as `RecordingCoordinator::TimerAnchor`.
struct RecordingTimerAnchor {
    Date start;
    std::optional<Date> pausedAt;

    bool operator==(const RecordingTimerAnchor&) const = default;
};

}  // namespace kavrel
