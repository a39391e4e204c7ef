/*
 * Checks a microphone by really opening a capture on it and stopping it at once. The checks run
 * from the server to the device to the open, so the first one that fails decides the answer.
 */
#include "Platform/Capture/MicrophoneAccess.hpp"

#include "Platform/Capture/AudioDevices.hpp"

namespace kavrel {

MicrophoneAccess::MicrophoneAccess(std::shared_ptr<AudioSystem> audio, std::shared_ptr<SerialQueue> queue)
    : audio_(std::move(audio)), queue_(std::move(queue)) {}

MicrophoneAccess::Result MicrophoneAccess::probe(const std::string& uid) const {
    const auto defaults = audio_->defaults();
    if (!defaults) {
        return {Answer::unreachable, "sound server unreachable"};
    }
    AudioDevices devices(audio_);
    std::optional<AudioDeviceInfo> microphone;
    if (!uid.empty()) {
        microphone = devices.device(uid, true);
    }
    // Reached both for an empty `uid` and for a chosen microphone that was not found.
    if (!microphone && !defaults->defaultSourceName.empty()) {
        microphone = devices.device(defaults->defaultSourceName, true);
    }
    if (!microphone) {
        return {Answer::missing, "no microphone"};
    }
    CaptureRequest request;
    request.microphone = microphone->name;
    request.sampleRate = 0;
    // The callback drops whatever sound arrives, since only the success of the open matters.
    auto capture = audio_->openCapture(request, queue_, [](std::span<const AudioBlock>) {});
    if (!capture) {
        return {capture.error().refusedAccess() ? Answer::refused : Answer::unreachable, capture.error().text};
    }
    (*capture)->stop();
    return {Answer::available, {}};
}

}  // namespace kavrel
