// The recorder's health check: restarts a capture that stopped delivering sound.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

namespace kavrel {

void NativeCaptureRecorder::startHealthCheck() {
    stopHealthCheck();
    std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
    auto timer = environment_.processingQueue->every(healthInterval, healthInterval, [weak] {
        if (auto self = weak.lock()) {
            self->healthCheckTick();
        }
    });
    std::lock_guard guard(lock_);
    healthTimer_ = std::move(timer);
    health_.watchFrom(framesTakenIn_);
}

void NativeCaptureRecorder::stopHealthCheck() {
    std::lock_guard guard(lock_);
    if (healthTimer_) {
        healthTimer_->cancel();
        healthTimer_.reset();
    }
}

void NativeCaptureRecorder::healthCheckTick() {
    CaptureHealth::Decision decision;
    std::optional<StartRecordingInput> input;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        decision = health_.tick(recordingActive_ && !userPaused_ && !stopping_ && !restarting_, framesTakenIn_);
        if (decision.kind == CaptureHealth::Decision::Kind::restart) {
            restarting_ = true;
            input = startInput_;
            // The restart may keep what it opens only while nothing newer happened to the capture.
            generation = captureGeneration_;
        }
    }
    if (decision.kind == CaptureHealth::Decision::Kind::none) {
        return;
    }
    if (decision.kind == CaptureHealth::Decision::Kind::restart) {
        log(LogLevel::warn, "engine stalled — force restart #" + std::to_string(decision.count));
        RecorderStateChange change = stateChange(RecorderState::restarting);
        change.reason = "engine_stalled";
        reportState(change);
        if (!releaseCaptureOf(generation)) {
            // A pause, resume or switch came first and decided the capture anew.
            std::lock_guard guard(lock_);
            restarting_ = false;
            return;
        }
        markCaptureGap(generation);
        std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
        Task previous;
        {
            std::lock_guard guard(lock_);
            previous = std::move(restartTask_);
            restartTask_ = Task([weak, input, generation] {
                auto self = weak.lock();
                if (self) {
                    self->restartAfterStall(input, generation);
                }
            });
        }
        return;  // `previous` (long finished) is let go outside the lock
    }
    log(LogLevel::error, "engine stalled permanently after " + std::to_string(decision.count) + " restarts");
    reportAudioError("ENGINE_STALLED_PERMANENT", "De audio-engine reageert niet meer.");
    RecorderStateChange change = stateChange(RecorderState::error);
    change.reason = "engine_stalled_permanent";
    change.errorCode = "ENGINE_STALLED_PERMANENT";
    reportState(change);
    stopHealthCheck();
}

void NativeCaptureRecorder::restartAfterStall(std::optional<StartRecordingInput> input, std::uint64_t generation) {
    (void)environment_.clock->sleep(restartWait);
    // A stop, pause, resume or switch during the wait decided the capture anew: nothing to do.
    std::expected<void, RecorderError> started = std::unexpected(superseded());
    if (isCurrent(generation)) {
        started = input ? startCapture(*input, generation) : startEngineGraph("", generation);
    }
    bool current = false;
    {
        std::lock_guard guard(lock_);
        restarting_ = false;
        current = generation == captureGeneration_;
        if (current) {
            systemRing_.clear();
        }
    }
    // Overtaken: what the restart opened was let go, the newer capture stays.
    if (!current) {
        return;
    }
    if (started) {
        RecorderStateChange change = stateChange(RecorderState::recording);
        change.reason = "restarted";
        reportState(change);
    } else {
        log(LogLevel::warn, "restart failed: " + describe(started.error()));
        reportAudioError("ENGINE_RESTART_FAILED", describe(started.error()),
                         restartCause(started.error()));
    }
}

}  // namespace kavrel
