#pragma once

#include "Platform/Audio/AudioSystem.hpp"
#include "Platform/Audio/PulseSnapshot.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kavrel {

class PipeWireLibrary;

/// The capture on a PipeWire server: the microphone and the tap (a capture of the default
/// output, `stream.capture.sink`) recorded through PipeWire's own streams, each block placed at
/// the position the graph gives for the cycle that produced it (`GraphTimeLine`), so that what
/// one stream lost is silence in that voice at its place and nothing of the other voice is cut
/// or moved to follow it.
///
/// The streams run on a PipeWire thread loop the capture owns (its data thread calls the
/// streams' `process` in the cycle that produced the buffer); their blocks are handed to the
/// caller's queue, or without a queue at once on that thread. Devices, defaults and their
/// events stay with libpulse: the sound server's layer calls `reconcile` with its snapshot, and
/// the capture follows its microphone's source going away (its blocks then come without samples)
/// and coming back, or a real default input, as a new stream placed by the same graph clock.
/// It follows the default output too (a new tap stream there, the old one closed at once: the
/// programs' sound went with the default) and a picked microphone (`switchMicrophone`: the old
/// stream records on until the new one delivers its first block); the other voice's stream
/// records on untouched.
class PipeWireCapture final : public AudioCapture {
public:
    struct Environment {
        const PipeWireLibrary* library = nullptr;
        std::string applicationName;
        /// This program's process id as the server shows it on its streams.
        int ownProcessId = 0;
        /// Called when the capture stops, to forget it (the layer's lock held).
        std::function<void(PipeWireCapture*)> forget;
        /// Keeps whatever owns the layer alive while the capture exists.
        std::shared_ptr<void> keepAlive;
    };

    /// `microphone` describes the source when the request records one and it is there.
    static std::expected<std::unique_ptr<PipeWireCapture>, AudioSystemError> open(
        Environment environment, const CaptureRequest& request, const std::optional<AudioDeviceInfo>& microphone,
        const PulseSnapshot& snapshot, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback);

    ~PipeWireCapture() override;
    void stop() override;
    bool soundArrived() const override;
    bool followsDefaultDevices() const override { return true; }
    bool switchMicrophone(const std::string& source) override;

    /// How long the microphone's stream it had records on at most while a new one delivers
    /// nothing; then the new one takes the voice over (silence until it delivers).
    static constexpr double microphoneHandOverSeconds = 5;

    /// With the sound server layer's lock held: follows the microphone's source, and asks to be
    /// replaced (the request's `onOwnPlaybackRecorded`, once) when a stream of this program plays
    /// on the output its tap records whole.
    void reconcile(const PulseSnapshot& snapshot);

private:
    struct Graph;
    void followOutput(const PulseSnapshot& snapshot);
    void followMicrophone(const PulseSnapshot& snapshot);
    void watchOwnPlayback(const PulseSnapshot& snapshot);

    PipeWireCapture(Environment environment, const CaptureRequest& request, int sampleRate, int microphoneChannels,
                    int tapChannels);

    Environment environment_;
    std::string wantedMicrophone_;
    bool hasMicrophone_;
    /// The output the tap records whole; empty without a tap.
    std::string tapOutput_;
    std::string tapName_;
    /// What the server held when last looked at (with the loop's lock held).
    PulseSnapshot snapshot_;
    std::function<void()> onOwnPlaybackRecorded_;
    bool ownPlaybackReported_ = false;
    std::unique_ptr<Graph> graph_;
    /// Set by `stop` on any thread; read by `reconcile` with the layer's lock held.
    std::atomic<bool> stopped_ = false;
};

}  // namespace kavrel
