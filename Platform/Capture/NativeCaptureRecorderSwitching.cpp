// The recorder's device switches: microphone, output and system-audio source.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Capture/AudioDevices.hpp"

namespace kavrel {

std::string NativeCaptureRecorder::deviceName(const std::string& uid) const {
    return AudioDevices(environment_.audio).name(uid).value_or(uid);
}

NativeCaptureRecorder::Switch NativeCaptureRecorder::beginSwitch(
    const std::function<void(StartRecordingInput&)>& rewrite) {
    Switch plan;
    std::lock_guard guard(lock_);
    if (startInput_) {
        rewrite(*startInput_);
    }
    plan.live = recordingActive_ && !userPaused_ && !stopping_;
    if (plan.live) {
        plan.aggregate = aggregateEngine_ != nullptr;
        plan.restartUnderWay = restarting_;
        plan.input = startInput_;
        plan.generation = ++captureGeneration_;
    }
    return plan;
}

std::expected<void, RecorderError> NativeCaptureRecorder::restartWholeCapture(const Switch& plan) {
    std::shared_ptr<AggregateCaptureEngine> replaced;
    {
        std::lock_guard guard(lock_);
        replaced = aggregateEngine_;
    }
    // Also when a restart of the health check had let the capture go.
    stopAggregateCapture();
    stopSystemAudioCapture();
    teardownEngine();
    markCaptureGap(plan.generation);
    if (!plan.input) {
        return {};
    }
    // Read once it stopped: its end covers what it still held then.
    const std::optional<Date> soundEnded = replaced ? replaced->soundEnd() : std::nullopt;
    replaced.reset();
    return startCapture(*plan.input, plan.generation, soundEnded);
}

std::expected<void, RecorderError> NativeCaptureRecorder::switchMicrophone(const std::string& deviceId) {
    const Switch plan = beginSwitch([&](StartRecordingInput& input) { input.microphoneDeviceId = deviceId; });
    if (!plan.live) {
        return {};
    }
    if (!plan.aggregate && !plan.restartUnderWay) {
        // The system sound's own capture keeps running.
        teardownEngine();
        markCaptureGap(plan.generation);
        if (auto started = startEngineGraph(deviceId, plan.generation); !started) {
            return started;
        }
    } else if (auto started = restartWholeCapture(plan); !started) {
        return started;
    }
    {
        std::lock_guard guard(lock_);
        systemRing_.clear();
    }
    const std::string name = deviceName(deviceId);
    RecorderStateChange change = stateChange(RecorderState::routeChanged);
    change.inputChanged = true;
    change.inputName = name;
    change.friendlyName = name;
    reportState(change);
    return {};
}

std::expected<void, RecorderError> NativeCaptureRecorder::switchOutputDevice(const std::string& deviceId) {
    const std::string name = deviceName(deviceId);
    if (!AudioDevices(environment_.audio).setDefaultOutputDevice(deviceId)) {
        log(LogLevel::warn, "kon systeemuitvoer niet omzetten naar " + name);
    }
    RecorderStateChange change = stateChange(RecorderState::routeChanged);
    change.inputChanged = false;
    change.friendlyName = name;
    reportState(change);
    return {};
}

std::expected<void, RecorderError> NativeCaptureRecorder::switchSystemAudioSource(SystemAudioMode mode,
                                                                                  const std::optional<std::string>& targetId) {
    const Switch plan = beginSwitch([&](StartRecordingInput& input) {
        input.systemAudioMode = mode;
        input.systemAudioTargetId = targetId;
    });
    if (!plan.live) {
        return {};
    }
    if (plan.aggregate || mode == SystemAudioMode::system || plan.restartUnderWay) {
        if (auto started = restartWholeCapture(plan); !started) {
            return started;
        }
    } else {
        // The microphone's own capture keeps running.
        stopSystemAudioCapture();
        if (mode == SystemAudioMode::app) {
            startSystemAudioCapture(mode, targetId, plan.generation);
        }
    }
    {
        std::lock_guard guard(lock_);
        systemRing_.clear();
    }
    RecorderStateChange change = stateChange(RecorderState::routeChanged);
    change.inputChanged = false;
    change.friendlyName = targetId ? *targetId : std::string(toString(mode));
    reportState(change);
    return {};
}

}  // namespace kavrel
