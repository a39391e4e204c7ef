#pragma once

#include "KavrelCore/Recording/RecordingManifest.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel {

/// A recording of the user that waits apart for a later sign-in: what the dashboard shows of
/// it, so that the user knows which one a notice and its discard are about. Holds no secret.
struct KeptRecording {
    std::string recordingId;
    Date startedAt;
    /// Its recorded length in whole seconds, as far as its record tells; nothing when it does not.
    std::optional<std::int64_t> seconds;
    std::optional<std::string> meetingName;

    /// What `record` tells of its recording.
    static KeptRecording of(const RecordingManifest& record);

    bool operator==(const KeptRecording&) const = default;
};

}  // namespace kavrel
