// The recorder's fallback path: a microphone capture of its own and a separate capture of the system's or one application's sound.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Capture/AudioDevices.hpp"
#include "Platform/Capture/MeetingApplications.hpp"
#include "Platform/Capture/SystemAudioStreamOutput.hpp"

#include <algorithm>

namespace kavrel {

std::expected<void, RecorderError> NativeCaptureRecorder::startEngineGraph(const std::string& microphoneUID) {
    AudioDevices devices(environment_.audio);
    std::optional<AudioDeviceInfo> microphone;
    if (!microphoneUID.empty()) {
        microphone = devices.device(microphoneUID, true);
    }
    if (!microphone) {
        const auto defaults = environment_.audio->defaults();
        if (defaults) {
            for (auto& source : environment_.audio->sources()) {
                if (source.name == defaults->defaultSourceName) {
                    microphone = source;
                }
            }
        }
    }
    if (!microphone || microphone->sampleRate <= 0 || microphone->channels < 1) {
        return std::unexpected(RecorderError::noMicrophone());
    }
    const int rate = microphone->sampleRate;
    std::shared_ptr<MonoResampler> converter;
    if (rate != static_cast<int>(chunkSampleRate)) {
        converter = std::make_shared<MonoResampler>(rate, static_cast<int>(chunkSampleRate));
        if (!converter->isValid()) {
            converter.reset();
        }
    }
    const bool convertible = rate == static_cast<int>(chunkSampleRate) || converter != nullptr;
    auto encoder = makeEncoder();

    CaptureRequest request;
    request.microphone = microphone->name;
    request.sampleRate = 0;  // the microphone's own format
    std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
    auto capture = environment_.audio->openCapture(
        request, environment_.processingQueue,
        [weak, converter, convertible, rate](std::span<const AudioBlock> blocks) {
            auto self = weak.lock();
            if (!self || blocks.empty()) {
                return;
            }
            if (!convertible) {
                // No converter: measured, never encoded.
                self->handleMicBuffer(blocks.front(), nullptr, 0);
                return;
            }
            self->handleMicBuffer(blocks.front(), converter.get(), rate);
        });
    if (!capture) {
        return std::unexpected(RecorderError::startFailed(capture.error().text));
    }
    std::lock_guard guard(lock_);
    microphoneCapture_ = std::move(*capture);
    encoder_ = encoder;
    return {};
}

void NativeCaptureRecorder::startSystemAudioCapture(SystemAudioMode mode, const std::optional<std::string>& targetId) {
    SystemTapDescription tap{"Kavrey system audio", SystemTapDescription::Scope::allOtherPrograms, {}};
    if (mode == SystemAudioMode::app && targetId && targetId->starts_with(MeetingApplications::sourcePrefix)) {
        const std::string prefix = targetId->substr(MeetingApplications::sourcePrefix.size());
        const auto streams = environment_.audio->playbackStreams();
        const int own = environment_.audio->ownProcessId();
        const bool anyPlays = std::any_of(streams.begin(), streams.end(), [&](const PlaybackStreamInfo& stream) {
            return stream.processId != own && MeetingApplications::matches(prefix, stream);
        });
        // With no such application playing, the whole computer's sound is taken instead.
        if (anyPlays) {
            tap.scope = SystemTapDescription::Scope::selectedPrograms;
            tap.includes = [prefix](const PlaybackStreamInfo& stream) { return MeetingApplications::matches(prefix, stream); };
        }
    }
    CaptureRequest request;
    request.tap = tap;
    request.sampleRate = static_cast<int>(chunkSampleRate);
    request.tapChannels = 1;
    std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
    auto output = std::make_shared<SystemAudioStreamOutput>([weak](std::vector<float> samples, double rms) {
        if (auto self = weak.lock()) {
            self->appendSystemSamples(samples, rms);
        }
    });
    auto capture = environment_.audio->openCapture(request, environment_.processingQueue,
                                                   [output](std::span<const AudioBlock> blocks) {
                                                       for (const AudioBlock& block : blocks) {
                                                           output->handle(block);
                                                       }
                                                   });
    if (!capture) {
        log(LogLevel::warn, "system audio capture failed: " + capture.error().text + " — continuing mic-only");
        RecorderStateChange change = stateChange(RecorderState::routeChanged);
        change.reason = "system_audio_failed";
        change.friendlyName = "Alleen microfoon";
        reportState(change);
        return;
    }
    {
        std::lock_guard guard(lock_);
        systemCapture_ = std::move(*capture);
    }
    log(LogLevel::info, "system audio capture started (mode=" + std::string(toString(mode)) + ")");
}

void NativeCaptureRecorder::stopSystemAudioCapture() {
    std::unique_ptr<AudioCapture> capture;
    {
        std::lock_guard guard(lock_);
        capture = std::move(systemCapture_);
    }
    if (capture) {
        capture->stop();
    }
}

}  // namespace kavrel
