#pragma once

#include "Platform/Audio/AudioCapture.hpp"
#include "Platform/Audio/AudioDeviceInfo.hpp"
#include "Platform/Audio/AudioPlayback.hpp"
#include "Platform/Audio/AudioSystemError.hpp"
#include "Platform/Audio/SerialQueue.hpp"
#include "Platform/Audio/SystemTapDescription.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// A change the sound server reports.
enum class AudioSystemEvent {
    defaultInputChanged,
    defaultOutputChanged,
    devicesChanged,
    playbackStreamsChanged,
    recordStreamsChanged,
};

/// Keeps a listener registered; destroying it removes the listener (a call already under way
/// may still finish).
class AudioSubscription {
public:
    virtual ~AudioSubscription() = default;
};

/// What to record. At least one of `microphone` and `tap` is present.
struct CaptureRequest {
    /// The source (by name) whose own channels are recorded. Empty: the default input.
    std::optional<std::string> microphone;
    /// Other programs' sound, mixed down to the tap's channels.
    std::optional<SystemTapDescription> tap;
    /// The rate of every delivered block; 0 keeps the microphone's own rate (the tap follows it).
    int sampleRate = 48000;
    /// The tap's channel count; 0 keeps the default output's own.
    int tapChannels = 0;
    /// How much sound each delivered block holds (the last of a read may hold less).
    double blockSeconds = 0.02;
    /// With a tap: opens even when the microphone is not there now (the default input is only a
    /// monitor of an output), starting without it.
    bool microphoneMayBeMissing = false;
    /// With a tap: called once when a stream of this program starts playing on the output a
    /// capture records whole (one that can leave such streams out only when they play as it
    /// opens), so that its owner can replace it by one opened now, which leaves that stream out.
    /// Runs on the layer's own thread: it must be brief and must not call into the layer.
    std::function<void()> onOwnPlaybackRecorded;
};

/// Our own small layer over the desktop's sound server: devices and defaults with their change
/// events, recording a microphone, a tap of the other programs' sound, or both aligned into one
/// callback. Every operation may be called from any thread but the layer's own.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    /// Inputs, monitors included (`monitorOfSink`), in the server's order; empty on failure.
    virtual std::vector<AudioDeviceInfo> sources() = 0;
    /// Outputs, in the server's order; empty on failure.
    virtual std::vector<AudioDeviceInfo> sinks() = 0;
    /// The default input and output; absent when the server cannot be asked.
    virtual std::optional<AudioServerDefaults> defaults() = 0;
    /// Every program's playback streams; empty on failure.
    virtual std::vector<PlaybackStreamInfo> playbackStreams() = 0;
    /// Every program's record streams; empty on failure or where the server cannot tell.
    virtual std::vector<RecordStreamInfo> recordStreams() { return {}; }
    /// Makes the named sink the default output.
    virtual std::expected<void, AudioSystemError> setDefaultSink(const std::string& name) = 0;
    /// This program's process id as the server sees it in "application.process.id".
    virtual int ownProcessId() const = 0;

    /// Calls `listener` on `queue` for every change the server reports.
    [[nodiscard]] virtual std::unique_ptr<AudioSubscription> subscribe(
        std::shared_ptr<SerialQueue> queue, std::function<void(AudioSystemEvent)> listener) = 0;

    /// Starts recording; `callback` runs on `queue` for every block. With both a microphone and a
    /// tap, the microphone's clock paces the callback and the tap is kept aligned with it.
    ///
    /// A microphone is a real input, never a monitor of an output (that would record the
    /// computer's sound as the user's voice): the microphone stream never follows the server
    /// onto one. When its source goes away, the capture goes on, paced by the default output's
    /// monitor, and hands over the microphone's blocks without samples until a real input is
    /// back: the same source, or else the default input once it is a real one.
    /// Without a queue the callback runs on the layer's own thread as the sound arrives, which
    /// wakes no other thread: it must be brief and must not call into the layer (a level meter
    /// that only posts what it measured).
    virtual std::expected<std::unique_ptr<AudioCapture>, AudioSystemError> openCapture(
        const CaptureRequest& request, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) = 0;

    /// Starts playing; `render` is asked for the sound on the layer's own thread until the
    /// playback stops.
    virtual std::expected<std::unique_ptr<AudioPlayback>, AudioSystemError> openPlayback(
        const PlaybackRequest& request, AudioRenderCallback render) {
        (void)request;
        (void)render;
        return std::unexpected(AudioSystemError{0, "playback"});
    }
};

}  // namespace kavrel
