// The recorder's pause and resume.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

namespace kavrel {

std::expected<void, RecorderError> NativeCaptureRecorder::pause() {
    {
        std::lock_guard guard(lock_);
        if (!recordingActive_ || userPaused_ || stopping_) {
            return std::unexpected(RecorderError::notRecording());
        }
        userPaused_ = true;
        forgetCaptureGap();  // the paused time is no part of the recording
        ++captureGeneration_;  // a restart still under way lets go of what it opens
    }
    // The capture ends before the chunk is closed, so the encoder's last frames go with it.
    stopEverything();
    std::optional<ChunkAccumulator::Chunk> chunk;
    {
        std::lock_guard guard(lock_);
        chunk = chunks_.takePending();
    }
    if (chunk) {
        emitChunk(std::move(chunk->data), chunk->sequence, false);
    }
    RecorderStateChange change = stateChange(RecorderState::paused);
    change.reason = "user";
    reportState(change);
    return {};
}

std::expected<void, RecorderError> NativeCaptureRecorder::resume() {
    std::optional<StartRecordingInput> input;
    {
        std::lock_guard guard(lock_);
        // Only a paused recording resumes; anything else would open a second capture.
        if (startInput_ && recordingActive_ && userPaused_) {
            input = startInput_;
        }
    }
    if (!input) {
        return std::unexpected(RecorderError::notRecording());
    }
    const double waits[] = {0.3, 0.5, 0.5};
    RecorderError lastError = RecorderError::startFailed("");
    for (const double wait : waits) {
        std::uint64_t generation = 0;
        {
            std::lock_guard guard(lock_);
            if (!recordingActive_ || !userPaused_ || stopping_) {
                return std::unexpected(RecorderError::notRecording());  // stopped meanwhile
            }
            generation = ++captureGeneration_;
        }
        auto attempt = startCapture(*input, generation);
        if (attempt) {
            {
                std::lock_guard guard(lock_);
                if (generation != captureGeneration_) {
                    return std::unexpected(RecorderError::notRecording());  // stopped while it came up
                }
                userPaused_ = false;
                systemRing_.clear();
            }
            startHealthCheck();
            reportState(stateChange(RecorderState::recording));
            return {};
        }
        lastError = attempt.error();
        (void)environment_.clock->sleep(wait);
    }
    reportState(stateChange(RecorderState::resumeFailed));
    return std::unexpected(RecorderError::resumeFailed(describe(lastError)));
}

}  // namespace kavrel
