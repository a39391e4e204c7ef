#pragma once

#include "Platform/Audio/AudioSystem.hpp"

#include <memory>
#include <string>

namespace kavrel {

/// The audio layer over libpulse, which serves PulseAudio and PipeWire alike. Connects on first
/// use, and again after the server went away: at the next call, or, while anyone listens for its
/// events, as soon as a server answers again (tried after `reconnectFirstSeconds`, then ever
/// less often up to `reconnectMostSeconds`), when every listener hears that devices and streams
/// may have changed.
class PulseAudioSystem final : public AudioSystem {
public:
    static constexpr double reconnectFirstSeconds = 1;
    static constexpr double reconnectMostSeconds = 30;
    /// Where the server is PipeWire and this is on, a capture records through PipeWire's own
    /// streams, each block placed by the graph's clock (`PipeWireCapture`); otherwise through the
    /// PulseAudio protocol, placed by its timing (`PulseCapture`), as on PulseAudio. Off: under
    /// load the graph's positions jump where the sound went on whole, and that path then loses
    /// more than the other (docs/ARCHITECTURE.md). Decided once per capture;
    /// `KAVREL_CAPTURE_THROUGH_PIPEWIRE` (1 or 0) overrides it.
    static constexpr bool captureThroughPipeWireStreams = false;

    /// `server`: the server's address; empty for the one libpulse finds (`PULSE_SERVER`, the
    /// session's own).
    explicit PulseAudioSystem(std::string applicationName = "Kavrey", std::string server = {});
    ~PulseAudioSystem() override;

    std::vector<AudioDeviceInfo> sources() override;
    std::vector<AudioDeviceInfo> sinks() override;
    std::optional<AudioServerDefaults> defaults() override;
    std::vector<PlaybackStreamInfo> playbackStreams() override;
    std::vector<RecordStreamInfo> recordStreams() override;
    std::expected<void, AudioSystemError> setDefaultSink(const std::string& name) override;
    int ownProcessId() const override;
    std::unique_ptr<AudioSubscription> subscribe(std::shared_ptr<SerialQueue> queue,
                                                 std::function<void(AudioSystemEvent)> listener) override;
    std::expected<std::unique_ptr<AudioCapture>, AudioSystemError> openCapture(
        const CaptureRequest& request, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) override;
    std::expected<std::unique_ptr<AudioPlayback>, AudioSystemError> openPlayback(const PlaybackRequest& request,
                                                                                AudioRenderCallback render) override;

    /// True when a sound server answers now.
    bool isReachable();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace kavrel
