// The recorder's device switches: microphone, output and system-audio source.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Capture/AudioDevices.hpp"

namespace kavrel {

std::string NativeCaptureRecorder::deviceName(const std::string& uid) const {
    return AudioDevices(environment_.audio).name(uid).value_or(uid);
}

std::expected<void, RecorderError> NativeCaptureRecorder::switchMicrophone(const std::string& deviceId) {
    bool live = false;
    {
        std::lock_guard guard(lock_);
        if (startInput_) {
            startInput_->microphoneDeviceId = deviceId;
        }
        live = recordingActive_ && !userPaused_;
    }
    if (!live) {
        return {};
    }
    std::optional<StartRecordingInput> input;
    bool aggregate = false;
    {
        std::lock_guard guard(lock_);
        aggregate = aggregateEngine_ != nullptr;
        input = startInput_;
    }
    if (!aggregate) {
        teardownEngine();
        if (auto started = startEngineGraph(deviceId); !started) {
            return started;
        }
    } else {
        stopAggregateCapture();
        if (input) {
            if (auto started = startCapture(*input); !started) {
                return started;
            }
        }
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
    bool live = false;
    {
        std::lock_guard guard(lock_);
        if (startInput_) {
            startInput_->systemAudioMode = mode;
            startInput_->systemAudioTargetId = targetId;
        }
        live = recordingActive_ && !userPaused_;
    }
    if (!live) {
        return {};
    }
    bool aggregate = false;
    std::optional<StartRecordingInput> input;
    {
        std::lock_guard guard(lock_);
        aggregate = aggregateEngine_ != nullptr;
        input = startInput_;
    }
    if (aggregate || mode == SystemAudioMode::system) {
        stopAggregateCapture();
        stopSystemAudioCapture();
        teardownEngine();
        if (input) {
            if (auto started = startCapture(*input); !started) {
                return started;
            }
        }
    } else {
        stopSystemAudioCapture();
        if (mode == SystemAudioMode::app) {
            startSystemAudioCapture(mode, targetId);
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
