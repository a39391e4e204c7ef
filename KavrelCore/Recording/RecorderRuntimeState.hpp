#pragma once

#include <cstdint>

namespace kavrel {

/// A recorder's state at one moment.
struct RecorderRuntimeState {
    bool recordingActive = false;
    bool userPaused = false;
    bool stoppingOrRestarting = false;
    std::int64_t lastSequence = 0;       ///< the last chunk made
    std::int64_t totalBytesEncoded = 0;  ///< since the start

    /// Nothing recording, nothing made.
    static const RecorderRuntimeState idle;

    bool operator==(const RecorderRuntimeState&) const = default;
};

inline const RecorderRuntimeState RecorderRuntimeState::idle{};

}  // namespace kavrel
