#pragma once

#include <cstdint>

namespace kavrel::RecordingLimits {

/// The most chunks one recording can hold: about nine days of audio at one chunk per eight
/// seconds. A larger sequence from the recovery record, the disk or the server is corrupt; it
/// must never become a loop bound or an allocation size.
inline constexpr std::int64_t maxChunkSequence = 100000;

/// The fewest seconds of recording a chunk stands for, with room to spare: a chunk is cut at
/// 96 KiB, about eight seconds of audio at 96 kbit/s, and only a pause or the stop cuts a
/// shorter one. A recording of `n` seconds therefore holds at most `n / 2 + 1` chunks.
inline constexpr double shortestChunkSeconds = 2;

/// The length of a usual chunk: cut at 96 KiB, about eight seconds of audio at 96 kbit/s.
inline constexpr double usualChunkSeconds = 8;

/// The most chunks a recording of `seconds` can hold (none for a negative length).
inline constexpr std::int64_t mostChunksIn(double seconds) {
    if (!(seconds >= 0)) return 0;
    const double chunks = seconds / shortestChunkSeconds + 1;
    return chunks >= static_cast<double>(maxChunkSequence) ? maxChunkSequence : static_cast<std::int64_t>(chunks);
}

inline constexpr bool isPlausibleSequence(std::int64_t sequence) {
    return sequence >= 0 && sequence <= maxChunkSequence;
}

}  // namespace kavrel::RecordingLimits
