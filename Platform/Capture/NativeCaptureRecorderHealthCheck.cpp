// The recorder's health check: restarts a capture that stopped producing chunks.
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
    lastHealthSequence_ = chunks_.sequence();
}

void NativeCaptureRecorder::stopHealthCheck() {
    std::lock_guard guard(lock_);
    if (healthTimer_) {
        healthTimer_->cancel();
        healthTimer_.reset();
    }
}

void NativeCaptureRecorder::healthCheckTick() {
    std::int64_t stale = 0;
    std::int64_t restarts = 0;
    {
        std::lock_guard guard(lock_);
        if (recordingActive_ && !userPaused_ && !stoppingOrRestarting_) {
            if (chunks_.sequence() == lastHealthSequence_) {
                stale = ++consecutiveStaleChecks_;
            } else {
                consecutiveStaleChecks_ = 0;
                lastHealthSequence_ = chunks_.sequence();
            }
        }
        restarts = forceRestartCount_;
    }
    if (stale < staleTicksBeforeRestart) {
        return;
    }
    if (restarts < maxForceRestarts) {
        std::optional<StartRecordingInput> input;
        std::int64_t number = 0;
        {
            std::lock_guard guard(lock_);
            number = ++forceRestartCount_;
            consecutiveStaleChecks_ = 0;
            stoppingOrRestarting_ = true;
            input = startInput_;
        }
        log(LogLevel::warn, "engine stalled — force restart #" + std::to_string(number));
        RecorderStateChange change = stateChange(RecorderState::restarting);
        change.reason = "engine_stalled";
        reportState(change);
        stopAggregateCapture();
        stopSystemAudioCapture();
        teardownEngine();
        std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
        Task previous;
        {
            std::lock_guard guard(lock_);
            previous = std::move(restartTask_);
            restartTask_ = Task([weak, input] {
                auto self = weak.lock();
                if (self) {
                    self->restartAfterStall(input);
                }
            });
        }
        return;  // `previous` (long finished) is let go outside the lock
    }
    log(LogLevel::error, "engine stalled permanently after " + std::to_string(restarts) + " restarts");
    reportAudioError("ENGINE_STALLED_PERMANENT", "De audio-engine reageert niet meer.");
    RecorderStateChange change = stateChange(RecorderState::error);
    change.reason = "engine_stalled_permanent";
    change.errorCode = "ENGINE_STALLED_PERMANENT";
    reportState(change);
    stopHealthCheck();
}

void NativeCaptureRecorder::restartAfterStall(std::optional<StartRecordingInput> input) {
    (void)environment_.clock->sleep(restartWait);
    const auto stillWanted = [this] {
        std::lock_guard guard(lock_);
        return recordingActive_ && !userPaused_;
    };
    // A stop or pause during the wait has released the capture: it stays released.
    if (!stillWanted()) {
        std::lock_guard guard(lock_);
        stoppingOrRestarting_ = false;
        return;
    }
    std::expected<void, RecorderError> started = input ? startCapture(*input) : startEngineGraph("");
    bool wanted = false;
    {
        std::lock_guard guard(lock_);
        stoppingOrRestarting_ = false;
        wanted = recordingActive_ && !userPaused_;
        systemRing_.clear();
    }
    if (!wanted) {
        // Stopped or paused while the capture came up: release it again.
        stopAggregateCapture();
        stopSystemAudioCapture();
        teardownEngine();
        return;
    }
    if (started) {
        RecorderStateChange change = stateChange(RecorderState::recording);
        change.reason = "restarted";
        reportState(change);
    } else {
        reportAudioError("ENGINE_RESTART_FAILED", started.error().text.empty() ? describe(started.error()) : started.error().text);
    }
}

}  // namespace kavrel
