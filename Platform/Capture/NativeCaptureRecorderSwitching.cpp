// The recorder's device switches: microphone, output and system-audio source.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Capture/AudioDevices.hpp"

#include <fmt/format.h>

namespace kavrel {

// The uid itself serves as the name when the audio system knows none for it.
std::string NativeCaptureRecorder::deviceName(const std::string& uid) const {
    return AudioDevices(environment_.audio).name(uid).value_or(uid);
}

// Stores the new choice in startInput_ even when nothing is live, then copies what the switch
// needs into a plan under the same lock, so the caller can work without holding lock_. A plain
// switch raises the generation at once: at 7 it takes 8, and work still carrying 7 no longer
// matches.
NativeCaptureRecorder::Switch NativeCaptureRecorder::beginSwitch(
    const std::function<void(StartRecordingInput&)>& rewrite, bool handOver) {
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
        // A hand-over keeps the generation, because the running engine stays the current capture
        // until the new microphone delivers. Only this branch sets plan.engine, which is how
        // switchMicrophone() recognises a hand-over.
        if (handOver && plan.aggregate && !plan.restartUnderWay) {
            plan.engine = aggregateEngine_;
            plan.generation = captureGeneration_;
        } else {
            plan.generation = ++captureGeneration_;
        }
    }
    return plan;
}

void NativeCaptureRecorder::forgetSystemSound() {
    std::lock_guard guard(lock_);
    systemRing_.clear();
}

// Claims the capture for a hand-over that failed. Compare and increment share one lock: a plan
// made at 7 gets 8 while 7 is still current, but nothing once another switch has raised it or the
// engine was replaced.
std::optional<std::uint64_t> NativeCaptureRecorder::takeOverFromSwitch(const Switch& plan) {
    std::lock_guard guard(lock_);
    if (plan.generation != captureGeneration_ || aggregateEngine_ != plan.engine) {
        return std::nullopt;
    }
    return ++captureGeneration_;
}

// Tries the new microphone inside the running engine, without lock_ held during the slow calls.
// Only when it cannot be opened or stays silent is a new generation claimed and the capture
// replaced.
std::expected<void, RecorderError> NativeCaptureRecorder::handMicrophoneOver(const Switch& plan,
                                                                             const std::string& deviceId) {
    // An empty id means the default microphone, which the engine is told by passing no preference.
    const std::optional<std::string> preferred = deviceId.empty() ? std::nullopt : std::optional(deviceId);
    if (auto built = plan.engine->switchMicrophone(preferred); !built) {
        log(LogLevel::warn, "[tap] picked microphone could not be opened: " + built.error().describe() +
                                " — restarting the capture");
        Switch restart = plan;
        const std::optional<std::uint64_t> generation = takeOverFromSwitch(plan);
        // Something newer owns the capture now, so this switch leaves it alone and reports no
        // error.
        if (!generation) {
            return {};
        }
        restart.generation = *generation;
        forgetSystemSound();
        return restartWholeCapture(restart);
    }
    // The capture it had records on meanwhile: the wait costs no sound.
    if (plan.engine->waitForFirstSound(firstSoundTimeout)) {
        log(LogLevel::info, "[tap] microphone switched in the running capture (mic=" +
                                (deviceId.empty() ? std::string("default") : deviceId) + ")");
        return {};
    }
    log(LogLevel::warn, fmt::format("[tap] no sound within {:g}s — tearing down", firstSoundTimeout));
    const std::optional<std::uint64_t> generation = takeOverFromSwitch(plan);
    if (!generation || !plan.input) {
        return {};
    }
    // The gap is marked after the stop, so the silence owed starts where the old capture ended,
    // and before the fallback starts, whose first sound closes it.
    stopAggregateCapture();
    markCaptureGap(*generation);
    forgetSystemSound();
    return startFallbackCapture(*plan.input, *generation);
}

// Takes down the aggregate engine and both separate captures, whichever are running, then starts
// again from the plan's input. The plan's generation must be the current one, or markCaptureGap()
// records nothing.
std::expected<void, RecorderError> NativeCaptureRecorder::restartWholeCapture(const Switch& plan) {
    // Keeps the old engine alive past stopAggregateCapture(), since its soundEnd() is read after
    // the stop.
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
    // Lets go of this function's hold on the old engine before a new capture is opened.
    replaced.reset();
    return startCapture(*plan.input, plan.generation, soundEnded);
}

// Takes one of three ways: hand the microphone over inside the aggregate engine, rebuild only the
// microphone's engine graph, or restart everything when a restart is already under way. Without a
// live recording only the stored input changes.
std::expected<void, RecorderError> NativeCaptureRecorder::switchMicrophone(const std::string& deviceId) {
    const Switch plan = beginSwitch([&](StartRecordingInput& input) { input.microphoneDeviceId = deviceId; }, true);
    if (!plan.live) {
        return {};
    }
    if (plan.engine) {
        // The computer's sound and the old microphone record on until the new one delivers.
        if (auto switched = handMicrophoneOver(plan, deviceId); !switched) {
            return switched;
        }
    } else if (!plan.aggregate && !plan.restartUnderWay) {
        // The system sound's own capture keeps running.
        teardownEngine();
        markCaptureGap(plan.generation);
        if (auto started = startEngineGraph(deviceId, plan.generation); !started) {
            return started;
        }
    } else if (auto started = restartWholeCapture(plan); !started) {
        return started;
    }
    // After a hand-over that worked, the system sound ran on and its waiting samples still belong
    // to the recording. Where handMicrophoneOver() took the capture down, it emptied the ring
    // itself.
    if (!plan.engine) {
        forgetSystemSound();
    }
    const std::string name = deviceName(deviceId);
    RecorderStateChange change = stateChange(RecorderState::routeChanged);
    change.inputChanged = true;
    change.inputName = name;
    change.friendlyName = name;
    reportState(change);
    return {};
}

// Changes only the system's default output. The capture, its generation and the stored input stay
// as they are, so no gap arises.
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
    // The aggregate engine records microphone and system sound together, so its source cannot be
    // swapped alone. The mode system also goes through a full start, even from the separate
    // captures.
    if (plan.aggregate || mode == SystemAudioMode::system || plan.restartUnderWay) {
        if (auto started = restartWholeCapture(plan); !started) {
            return started;
        }
    } else {
        // The microphone's own capture keeps running.
        stopSystemAudioCapture();
        // For a mode that is neither system nor app, the system capture just stays stopped.
        if (mode == SystemAudioMode::app) {
            startSystemAudioCapture(mode, targetId, plan.generation);
        }
    }
    // Samples of the former source still waiting in the ring would otherwise be mixed into the
    // next microphone buffers.
    forgetSystemSound();
    RecorderStateChange change = stateChange(RecorderState::routeChanged);
    change.inputChanged = false;
    change.friendlyName = targetId ? *targetId : std::string(toString(mode));
    reportState(change);
    return {};
}

}  // namespace kavrel
