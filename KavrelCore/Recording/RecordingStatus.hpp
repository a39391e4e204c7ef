#pragma once

#include "KavrelCore/Recording/RecordingStatusPhase.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <cstdint>
#include <optional>

namespace kavrel {

/// The backend's view of one meeting's processing, as read from "get_recording_status".
struct RecordingStatus {
    RecordingStatusPhase phase = RecordingStatusPhase::recording;
    std::optional<Date> deliveredAt;
    std::optional<std::int64_t> recipientCount;
    bool slow = false;

    bool operator==(const RecordingStatus&) const = default;
};

}  // namespace kavrel
