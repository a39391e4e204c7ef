#pragma once

#include "Platform/Audio/AudioSystem.hpp"
#include "Platform/Audio/CaptureTimeLine.hpp"
#include "Platform/Audio/CaptureTrace.hpp"
#include "Platform/Audio/PulseRecordStream.hpp"
#include "Platform/Audio/PulseSnapshot.hpp"

#include <atomic>
#include <map>
#include <memory>

namespace kavrel {

/// The libpulse form of a capture: a microphone record stream and a system-audio tap.
///
/// The tap records the default output's monitor. While a stream of this program plays there,
/// it records instead each other program's stream through a monitor of that stream alone, so
/// our own sound is never recorded back; a tap of selected programs always works that way.
/// Every stream's sound goes into the capture's `CaptureTimeLine`: with a microphone, the
/// microphone paces and each tap stream's sound of the same moment goes with it, on the two
/// devices' own clocks. Sound arrives on the loop's thread and is handed to the callback on the
/// caller's queue, or, without a queue, at once on the loop's thread. Stopping hands over what
/// was recorded and still waited, on the stopping thread.
///
/// The microphone stream is never moved by the server (it would move it onto a monitor when
/// the last input goes). When its source goes away, or it delivers nothing at all, the default
/// output's monitor paces the capture and the microphone's blocks come without samples, until
/// the same source or a real default input is there to record again.
///
/// On PipeWire's server the capture asks the server twice a second, for all its streams at
/// once, when it recorded their frames (`CaptureTimeLine::serverTimingAsked`): there, the time a
/// stream's sound reaches this program says little under load (the server's graph pauses, and
/// the loop reads late), while the server's own count does not depend on the reader.
class PulseCapture final : public AudioCapture {
public:
    struct Environment {
        PulseConnection* connection = nullptr;
        int ownProcessId = 0;
        /// Called (lock held) when the capture stops, to forget it.
        std::function<void(PulseCapture*)> forget;
        /// Keeps whatever owns the connection alive while the capture exists.
        std::shared_ptr<void> keepAlive;
    };

    /// With the lock held, never on the loop's thread. `microphone` describes the source when
    /// the request records one.
    static std::expected<std::unique_ptr<PulseCapture>, AudioSystemError> open(
        Environment environment, const CaptureRequest& request, const std::optional<AudioDeviceInfo>& microphone,
        const PulseSnapshot& snapshot, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback);

    ~PulseCapture() override;
    void stop() override;
    bool soundArrived() const override { return soundArrived_.load(std::memory_order_relaxed); }

    /// With the lock held: follows the server's microphones, playback streams and default output.
    void reconcile(const PulseSnapshot& snapshot);

private:
    struct TapStream {
        std::unique_ptr<PulseRecordStream> stream;
        std::uint32_t sinkIndex = 0;
    };

    PulseCapture(Environment environment, const CaptureRequest& request, int sampleRate, int microphoneChannels,
                 int tapChannels, bool microphoneOpen, std::shared_ptr<SerialQueue> queue,
                 AudioCaptureCallback callback);
    std::expected<void, AudioSystemError> openMicrophone(const AudioDeviceInfo& source, bool waitUntilReady);
    void reconcileMicrophone(const PulseSnapshot& snapshot);
    void reconcileTap(const PulseSnapshot& snapshot);
    void closeStreams();
    void closeMonitor();
    /// A capture that failed to open, in `open`.
    void abandon();
    void onMicrophone(const float* samples, std::size_t frames);
    void onTapStream(std::uint64_t key, const float* samples, std::size_t frames);
    /// On the loop's thread, as sound arrives: asks the server for its timing once it is due.
    void askServerTimingWhenDue(double now);

    Environment environment_;
    /// The source asked for; empty: the default input.
    std::string wantedMicrophone_;
    std::optional<SystemTapDescription> tap_;
    double blockSeconds_;
    bool hasMicrophone_;
    std::shared_ptr<CaptureTimeLine> timeLine_;

    // Touched with the loop's lock held (and so is the time line's streams' side).
    std::unique_ptr<PulseRecordStream> microphoneStream_;
    std::unique_ptr<PulseRecordStream> monitorStream_;
    std::map<std::uint32_t, TapStream> playbackStreams_;
    bool needsMonitor_ = false;
    bool monitorIsContent_ = false;  // else it is only the clock while the microphone does not pace
    bool stopped_ = false;
    double nextServerTiming_ = 0;  // on the loop's thread
    std::unique_ptr<CaptureTrace> trace_;  // a developer's record, when asked for; the loop's thread
    std::atomic<bool> soundArrived_ = false;
};

}  // namespace kavrel
