#pragma once

#include <cstdint>

namespace kavrel::RecordingLimits {

/// The most chunks one recording can hold: about nine days of audio at one chunk per eight
/// seconds. A larger sequence from the recovery record, the disk or the server is corrupt; it
/// must never become a loop bound or an allocation size.
inline constexpr std::int64_t maxChunkSequence = 100000;

inline constexpr bool isPlausibleSequence(std::int64_t sequence) {
    return sequence >= 0 && sequence <= maxChunkSequence;
}

}  // namespace kavrel::RecordingLimits
