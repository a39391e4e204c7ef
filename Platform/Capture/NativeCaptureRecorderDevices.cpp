// The recorder's device lists, runtime state, upload queries and diagnostics.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Capture/AudioDevices.hpp"
#include "Platform/Capture/MeetingApplications.hpp"

#include <algorithm>

namespace kavrel {

namespace {
// Answers questions about the recorder without changing it: which devices and applications can be
// recorded, how far the recording has come and how its uploads stand. Device lists are built anew
// from the audio backend at each call, and the default device is found by comparing names.
// Sequence and byte counts are read under lock_, because the sound path appends to the same
// accumulator from its callbacks. Upload questions go straight to the uploader without taking
// lock_.
std::vector<AudioDevice> listed(const AudioDevices& devices, bool input) {
    const auto defaultDevice = devices.defaultDevice(input);
    std::vector<AudioDevice> result;
    for (const auto& device : devices.devices(input)) {
        result.push_back(AudioDevice{device.name, device.description,
                                     input ? AudioDevice::Kind::microphone : AudioDevice::Kind::output,
                                     defaultDevice && defaultDevice->name == device.name,
                                     AudioDevices::transport(device)});
    }
    return result;
}
}  // namespace

std::vector<AudioDevice> NativeCaptureRecorder::listMicrophones() { return listed(AudioDevices(environment_.audio), true); }

std::vector<AudioDevice> NativeCaptureRecorder::listOutputDevices() { return listed(AudioDevices(environment_.audio), false); }

// The whole computer's sound comes first and is the default, so the list is never empty;
// applications follow only while they run.
std::vector<AudioDevice> NativeCaptureRecorder::listSystemAudioSources() {
    std::vector<AudioDevice> sources{AudioDevice{"system", "Alle systeemaudio", AudioDevice::Kind::systemAudioSource, true, std::nullopt}};
    // An unset runningApplications hook counts as nothing running.
    const auto running = environment_.runningApplications ? environment_.runningApplications()
                                                          : std::vector<std::vector<std::string>>{};
    for (const auto& entry : MeetingApplications::entries()) {
        const bool runs = std::any_of(running.begin(), running.end(), [&](const std::vector<std::string>& names) {
            return MeetingApplications::matches(entry.prefix, names);
        });
        if (runs) {
            // The id is sourcePrefix plus the entry's prefix. startSystemAudioCapture cuts
            // sourcePrefix off again to find the application's streams, so both places must keep
            // this form.
            sources.push_back(AudioDevice{std::string(MeetingApplications::sourcePrefix) + entry.prefix, entry.name, AudioDevice::Kind::systemAudioSource, false, std::nullopt});
        }
    }
    return sources;
}

RecorderRuntimeState NativeCaptureRecorder::runtimeState() {
    std::lock_guard guard(lock_);
    // Stopping and a restart after a stall share one flag here; a caller cannot tell them apart.
    return RecorderRuntimeState{recordingActive_, userPaused_, stopping_ || restarting_, chunks_.sequence(),
                                chunks_.totalBytesEncoded()};
}

std::vector<std::int64_t> NativeCaptureRecorder::uploadedSequences() { return uploader_->uploadedSequences(); }

std::vector<std::int64_t> NativeCaptureRecorder::pendingSequences() { return uploader_->pendingSequencesSnapshot(); }

std::vector<FailedChunk> NativeCaptureRecorder::failedChunks() { return uploader_->failedChunks(); }

std::map<std::string, std::string> NativeCaptureRecorder::diagnosticsSnapshot() {
    std::int64_t sequence = 0;
    std::int64_t bytes = 0;
    {
        // Both counts are read under one lock, so they belong to the same moment.
        std::lock_guard guard(lock_);
        sequence = chunks_.sequence();
        bytes = chunks_.totalBytesEncoded();
    }
    bool aggregate = false;
    {
        std::lock_guard guard(lock_);
        aggregate = aggregateEngine_ != nullptr;
    }
    return {{"platform", "macos"},
            {"engine", aggregate ? "AggregateTap" : "AVAudioEngine+SCStream"},
            {"lastSequence", std::to_string(sequence)},
            {"bytesEncoded", std::to_string(bytes)}};
}

}  // namespace kavrel
