#pragma once

#include <cstdint>

namespace kavrel {

/// The coordinator's durations (seconds) and its free-disk threshold; tests and the composition
/// root may shorten them. Known inside the coordinator as `RecordingCoordinator::Timings`.
struct RecordingCoordinatorTimings {
    double noFirstChunkWarning = 30;
    double processingMin = 1.5;
    double processingMax = 15;
    double processingChunkFailsafe = 8;
    double processingPhase1Delay = 0.75;
    double processingPhase3Delay = 0.45;
    double processingOpenDelay = 0.35;
    double heartbeatInterval = 60;
    double maxPause = 7200;
    double onDemandUploadWait = 12;
    double longRecordingThreshold = 600;
    /// 700 × 1024 × 1024 bytes.
    std::int64_t minDiskBytes = 734003200;

    bool operator==(const RecordingCoordinatorTimings&) const = default;
};

}  // namespace kavrel
