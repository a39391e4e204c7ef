#include "KavrelCore/Recording/KeptRecording.hpp"

#include "KavrelCore/Recording/RecordingLimits.hpp"

#include <cmath>

namespace kavrel {

namespace {

/// Whole seconds, nothing for a length no recording can have (negative, not a number, or longer
/// than the most chunks a recording may hold).
std::optional<std::int64_t> plausibleSeconds(double seconds) {
    constexpr double longest = static_cast<double>(RecordingLimits::maxChunkSequence) * RecordingLimits::usualChunkSeconds;
    if (!std::isfinite(seconds) || seconds < 0 || seconds > longest) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(seconds));
}

}  // namespace

KeptRecording KeptRecording::of(const RecordingManifest& record) {
    KeptRecording kept{record.recordingId, record.startedAt, std::nullopt, record.meetingName};
    if (record.elapsedSeconds) {
        kept.seconds = plausibleSeconds(static_cast<double>(*record.elapsedSeconds));
    } else if (record.savedAt) {
        // Still running when it was last written: until then, pauses left out.
        kept.seconds = plausibleSeconds(secondsBetween(record.startedAt, *record.savedAt) - record.totalPausedMs / 1000);
    } else if (record.lastSequence && *record.lastSequence > 0) {
        kept.seconds = plausibleSeconds(static_cast<double>(*record.lastSequence) * RecordingLimits::usualChunkSeconds);
    }
    return kept;
}

}  // namespace kavrel
