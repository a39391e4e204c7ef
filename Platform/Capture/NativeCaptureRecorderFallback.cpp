// The recorder's fallback path: a microphone capture of its own and a separate capture of the system's or one application's sound.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Capture/AudioDevices.hpp"
#include "Platform/Capture/MeetingApplications.hpp"
#include "Platform/Capture/SystemAudioStreamOutput.hpp"

#include <algorithm>

#include <utility>

namespace kavrel {

// Opens the microphone and the computer's sound as two separate captures, both delivering on
// processingQueue. The microphone sets the pace: its blocks go to handleMicBuffer, which mixes in
// whatever appendSystemSamples has put in the shared ring by then. Each callback carries the
// generation it was opened for, and a new capture is kept only if that is still captureGeneration_
// once it is open; otherwise it is stopped again. A microphone that cannot be opened fails the
// start, while failing system sound only leaves the recording with the microphone alone.
std::expected<void, RecorderError> NativeCaptureRecorder::startEngineGraph(const std::string& microphoneUID,
                                                                           std::uint64_t generation) {
    AudioDevices devices(environment_.audio);
    std::optional<AudioDeviceInfo> microphone;
    if (!microphoneUID.empty()) {
        microphone = devices.device(microphoneUID, true);
    }
    // Reached for an empty id and for one that no longer resolves, so a chosen microphone that is
    // gone gives way to the default input instead of failing the start.
    if (!microphone) {
        // Another output's monitor is no microphone, even when it is the default input.
        microphone = devices.defaultDevice(true);
    }
    if (!microphone || microphone->sampleRate <= 0 || microphone->channels < 1) {
        return std::unexpected(RecorderError::noMicrophone());
    }
    const int rate = microphone->sampleRate;
    std::shared_ptr<MonoResampler> converter;
    // At an equal rate no converter is made; handleMicBuffer takes a null converter with a
    // positive rate to mean that the sound is encoded as it is.
    if (rate != static_cast<int>(chunkSampleRate)) {
        converter = std::make_shared<MonoResampler>(rate, static_cast<int>(chunkSampleRate));
        if (!converter->isValid()) {
            converter.reset();
        }
    }
    // Equal rates give true without a converter, different rates give true only with a valid one.
    // When false, the callback passes rate 0 and the sound is measured but not encoded.
    const bool convertible = rate == static_cast<int>(chunkSampleRate) || converter != nullptr;
    auto encoder = makeEncoder();

    CaptureRequest request;
    request.microphone = microphone->name;
    request.sampleRate = 0;  // the microphone's own format
    // Weak, because the recorder owns the capture and the capture owns this callback: a strong
    // reference would keep both alive for good.
    std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
    auto capture = environment_.audio->openCapture(
        request, environment_.processingQueue,
        [weak, converter, convertible, rate, generation](std::span<const AudioBlock> blocks) {
            auto self = weak.lock();
            if (!self || blocks.empty()) {
                return;
            }
            if (!convertible) {
                // No converter: measured, never encoded.
                self->handleMicBuffer(blocks.front(), nullptr, 0, generation);
                return;
            }
            self->handleMicBuffer(blocks.front(), converter.get(), rate, generation);
        });
    if (!capture) {
        if (capture.error().refusedAccess()) {
            return std::unexpected(RecorderError::permissionDenied());
        }
        return std::unexpected(RecorderError::startFailed(capture.error().text));
    }
    std::unique_ptr<AudioCapture> opened = std::move(*capture);
    std::unique_ptr<AudioCapture> displaced;
    std::shared_ptr<ADTSAACEncoder> previousEncoder;
    {
        std::lock_guard guard(lock_);
        if (generation == captureGeneration_) {
            // The move leaves `opened` null when the capture is kept. That is how the code after
            // the lock tells a kept capture from an overtaken one.
            displaced = std::exchange(microphoneCapture_, std::move(opened));
            // The old encoder moves to a variable declared outside the locked block, so this
            // reference to it is dropped only after lock_ is free.
            previousEncoder = std::exchange(encoder_, encoder);
            takeInMicrophoneOf(generation);
        }
    }
    if (opened) {
        opened->stop();  // overtaken while it came up: the newer capture stays
        return std::unexpected(superseded());
    }
    // Stopped outside lock_, which the capture's own callbacks take.
    if (displaced) {
        displaced->stop();
    }
    reportMicrophoneMissing(false);  // a microphone records (again), whatever the last capture had
    return {};
}

// Never fails its caller: an error is logged and reported as a changed route, and the microphone
// goes on recording. The callers filter out the off mode; here everything but an application with
// a usable target id means the sound of all other programs.
void NativeCaptureRecorder::startSystemAudioCapture(SystemAudioMode mode, const std::optional<std::string>& targetId,
                                                    std::uint64_t generation) {
    SystemTapDescription tap{"Kavrey system audio", SystemTapDescription::Scope::allOtherPrograms, {}};
    if (mode == SystemAudioMode::app && targetId && targetId->starts_with(MeetingApplications::sourcePrefix)) {
        const std::string prefix = targetId->substr(MeetingApplications::sourcePrefix.size());
        // The choice is made once, from the streams playing at this moment. An application that
        // starts playing later does not narrow a capture that is already open.
        const auto streams = environment_.audio->playbackStreams();
        const int own = environment_.audio->ownProcessId();
        const bool anyPlays = std::any_of(streams.begin(), streams.end(), [&](const PlaybackStreamInfo& stream) {
            // The recorder's own streams do not count as the application playing.
            return stream.processId != own && MeetingApplications::matches(prefix, stream);
        });
        // With no such application playing, the whole computer's sound is taken instead.
        if (anyPlays) {
            tap.scope = SystemTapDescription::Scope::selectedPrograms;
            // The prefix is copied into the predicate, which outlives this call inside the
            // request.
            tap.includes = [prefix](const PlaybackStreamInfo& stream) { return MeetingApplications::matches(prefix, stream); };
        }
    }
    CaptureRequest request;
    request.tap = tap;
    // Asked for at the chunk's rate and in one channel, so this path needs no converter before its
    // samples are mixed with the microphone's.
    request.sampleRate = static_cast<int>(chunkSampleRate);
    request.tapChannels = 1;
    std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
    // The capture's callback holds the only lasting reference to this output, so it lives as long
    // as that callback.
    auto output = std::make_shared<SystemAudioStreamOutput>([weak, generation](std::span<const float> samples, double rms) {
        if (auto self = weak.lock()) {
            self->appendSystemSamples(samples, rms, generation);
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
    std::unique_ptr<AudioCapture> opened = std::move(*capture);
    std::unique_ptr<AudioCapture> displaced;
    {
        std::lock_guard guard(lock_);
        if (generation == captureGeneration_) {
            displaced = std::exchange(systemCapture_, std::move(opened));
            // appendSystemSamples drops blocks of any other generation. Setting this in the same
            // locked step as the exchange shuts out the former capture at once, even before it is
            // stopped below.
            systemGeneration_ = generation;
        }
    }
    if (opened) {
        opened->stop();
        return;
    }
    if (displaced) {
        displaced->stop();
    }
    log(LogLevel::info, "system audio capture started (mode=" + std::string(toString(mode)) + ")");
}

// The capture is moved out under the lock, so only one caller gets to stop it and a second call
// finds nothing. The encoder is not flushed here, since system sound reaches it only by way of
// microphone blocks.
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
