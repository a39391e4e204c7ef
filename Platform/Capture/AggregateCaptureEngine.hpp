#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/AudioSystem.hpp"
#include "Platform/Capture/MicrophonePresence.hpp"
#include "Platform/Capture/MonoResampler.hpp"

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kavrel {

/// Records the chosen microphone and everything the other programs play through one callback:
/// the audio layer's aggregate capture (the microphone and a tap of the other programs'
/// sound, aligned). Splits each delivery into the microphone's and the system's channels,
/// averages each group to one channel, brings both to 48 kHz and hands them to its owner.
///
/// It also keeps itself alive when the hardware changes under it: a watchdog rebuilds a stalled
/// capture (one that delivers nothing at all) with a growing delay, gives up after five rebuilds
/// in a row that delivered nothing (and says so), recovers when sound flows again, rebuilds when
/// the default input or output changes, and writes a diagnostic line every five seconds. Silence
/// is no stall: a muted microphone in a quiet meeting delivers zeros, and those are recorded.
/// The time from the last sound of the capture a rebuild took down to the first sound of the
/// new one (its recording time, not its arrival: a device that wakes slowly takes a while) is
/// handed on as silence, so the recording keeps the length of the time it covers. A default
/// device's change lets the old capture record on until the new one hands over its first sound
/// (a microphone that wakes slowly takes a second or two, and the voice that did not change goes
/// on meanwhile; one that hands over nothing within `handOverTimeout` takes over then): its
/// streams also keep the devices they read awake at their short latency (a server renders far
/// ahead into the monitor of an output nobody reads closely, and that sound never reaches a
/// stream that connects after). Where the new capture's first sound was also recorded by the old
/// one, that stretch is left out. A change while a new capture has not handed over yet replaces
/// that one; the old one records on. When the default output changed, the programs' sound went
/// with it, and the new capture takes over as soon as it is open; so it does when the capture
/// says it records a stream of this program that started playing after it opened (the new one
/// leaves that stream out). A capture that follows the default devices itself (PipeWire's own
/// streams, each placed by the graph's clock) is not rebuilt at such a change or a picked
/// microphone: it replaces the stream of the voice that changed alone.
///
/// A monitor of an output is never its microphone. Without a real input (the last one went, and
/// the server's default input is a monitor), it records the other programs' sound alone, hands
/// silence as the microphone, says the microphone is missing, and takes up an input that comes.
///
/// Work runs on two serial queues: the control queue (build, teardown, rebuild, timers) and the
/// input-output queue (the capture callback and the change listeners).
class AggregateCaptureEngine : public std::enable_shared_from_this<AggregateCaptureEngine> {
public:
    struct Environment {
        std::shared_ptr<AudioSystem> audio;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<SerialQueue> controlQueue;
        std::shared_ptr<SerialQueue> ioQueue;
    };

    /// The tap's name, shown by the sound server for the engine's streams.
    static constexpr const char* tapName = "KavreySystemAudioTap";
    static constexpr double targetSampleRate = 48000;
    static constexpr int maxFramesPerCallback = 8192;
    static constexpr int maxRebuildAttempts = 5;
    static constexpr double stallThreshold = 6;
    static constexpr double startupGrace = 6;
    /// The longest time a rebuild hands on as silence (the wall clock may jump meanwhile).
    static constexpr double maxRebuildGap = 60;
    /// A change of the default input or output is rebuilt after this short wait, not the
    /// growing back-off of a failing device: the sound in between is lost. The wait gathers
    /// the changes of one burst (input and output at once) into one rebuild.
    static constexpr double deviceChangeDelay = 0.1;
    /// How far back the end of a capture's sound is read from (see `firstFrameEstimates_`).
    static constexpr double endWindowSeconds = 3;
    /// How long the capture a device change replaces records on at most while the new one has
    /// handed over nothing (a new one that stays dead is then rebuilt by the watchdog).
    static constexpr double handOverTimeout = 5;
    /// The most of a new capture's first sound left out as already recorded by the capture it
    /// replaced: all it can have recorded while that one recorded on (its first hand-over may
    /// come seconds after its first sound, on a loaded machine); a larger overlap is the wall
    /// clock jumping, not sound heard twice.
    static constexpr double maxOverlapSeconds = handOverTimeout + 3;

    /// `log` receives the engine's lines without prefix. Touches no device.
    static std::shared_ptr<AggregateCaptureEngine> make(std::optional<std::string> preferredMicrophoneUID,
                                                        std::function<void(const std::string&)> log,
                                                        Environment environment);
    ~AggregateCaptureEngine();

    /// Set by the owner before `start()`. The two buffer callbacks run on the input-output queue
    /// with the engine's own reusable 48 kHz mono buffers (copy what you keep); within one
    /// delivery the system buffer comes before the microphone's.
    std::function<void(std::span<float>)> onMicBuffer;
    std::function<void(std::span<float>)> onSystemBuffer;
    /// True when the engine gives up, false when sound flows again after that; called on the
    /// control queue, after the step that decided it.
    std::function<void(bool)> onInterruptionStateChanged;
    /// True when the microphone has been missing for a while (the other programs' sound goes on),
    /// false when an input records again after that; called on the input-output queue.
    std::function<void(bool)> onMicrophoneMissingChanged;

    /// Builds and starts the capture (on the control queue; never call from there), then the
    /// watchdog and the diagnostic line. A capture that takes over from one its owner took down
    /// (a switch of device) is given when that one's sound ended (`soundEnd`): as after a
    /// rebuild, the time from there to its first sound is handed on as silence before it, and
    /// what it recorded of that time already is left out.
    std::expected<void, AudioSystemError> start(std::optional<Date> continuesAfter = std::nullopt);
    /// Tears everything down and stops the timers; safe when never started or already stopped.
    void stop();
    /// True as soon as the capture's streams delivered sound, which proves it alive (its first
    /// hand-over comes a while later: the time line first learns the streams' times); false when
    /// `timeout` seconds pass first. Never call from the control queue.
    bool waitForFirstSound(double timeout);
    /// When the last sound it handed on was recorded (its end); none before its first. Read after
    /// `stop()` it covers what the capture still held then.
    std::optional<Date> soundEnd() const;
    /// Records from `microphoneUID` from here on (none or empty: the default input), the way a
    /// change of the default input goes: the running capture records on until the new one hands
    /// over its first sound, so the other programs' sound never stops. Answers whether the new
    /// capture could be built (a failed build leaves the engine without a capture). Stopped, or
    /// while a rebuild waits, it only keeps the choice for the next build. Never call from the
    /// control queue.
    std::expected<void, AudioSystemError> switchMicrophone(std::optional<std::string> microphoneUID);
    /// Whether it was started to take over (`start`) and has not handed its first sound on yet,
    /// so the time since the capture before it is still to come, as silence, from the engine.
    bool takeOverPending() const;

    /// Opens and at once closes a tap of the other programs' sound: whether that is possible.
    static bool primeAudioCapturePermission(AudioSystem& audio, std::shared_ptr<SerialQueue> queue);

    /// A look at the engine's state for diagnostics and tests.
    struct Status {
        bool isRunning = false;
        bool shouldBeRunning = false;
        bool isRebuilding = false;
        bool hasGivenUp = false;
        int rebuildAttempts = 0;
        int callbackCount = 0;
        int rawCallbackCount = 0;
        double sampleRate = 0;
        int micChannelCount = 0;
        int totalChannelCount = 0;
        bool needsResample = false;
        /// Empty while no real input records.
        std::string microphoneUID;
    };
    /// Read on the control queue (never call from there).
    Status status();

private:
    AggregateCaptureEngine(std::optional<std::string> preferredMicrophoneUID,
                           std::function<void(const std::string&)> log, Environment environment);

    /// What one build's callback works with: the layout and rate of its blocks and its buffers.
    /// Filled by the build before the build is made active or pending (under `stateLock_`), then
    /// used on the input-output queue only; each capture has its own, so a capture that records
    /// on beside a new one keeps what its blocks need.
    struct BuildIO {
        explicit BuildIO(std::uint64_t build) : build(build) {}
        const std::uint64_t build;
        int micChannelCount = 0;
        int totalChannelCount = 0;
        double sampleRate = targetSampleRate;
        bool needsResample = false;
        std::vector<float> micMixBuffer;
        std::vector<float> sysMixBuffer;
        std::vector<float> micOutBuffer;
        std::vector<float> sysOutBuffer;
        std::unique_ptr<MonoResampler> micConverter;
        std::unique_ptr<MonoResampler> sysConverter;
    };

    std::expected<void, AudioSystemError> buildAndStart();
    /// The microphone a build records: the preferred one when it exists, else the default input
    /// (`defaults`) when that is a real one; none without.
    std::optional<AudioDeviceInfo> chooseMicrophone(const std::optional<AudioServerDefaults>& defaults);
    static void allocateBuffers(BuildIO& io);
    void handleIO(std::span<const AudioBlock> blocks, BuildIO& io);
    void deliverSilence(BuildIO& io, std::size_t frames);
    std::span<float> resample(std::span<const float> mix, MonoResampler* converter, std::vector<float>& out);
    void teardown();

    // The hand-over from one capture to the next (AggregateCaptureEngineHandOver.cpp).
    /// Before a build at a device change or a picked microphone: the capture records on until
    /// the next hands over (`keepRecordingUntilNextDelivers`); without one, what is left is torn
    /// down and the time from the last sound on is handed on as silence before the next
    /// capture's first.
    void prepareNextBuild();
    /// At a device change: the running capture records on while the next is built (unless the
    /// default output changed, see `handOverTo`). When the capture opened last has handed over
    /// nothing yet, that one is closed and the one before records on.
    void keepRecordingUntilNextDelivers();
    /// After a build at a device change: the new capture takes over at its first hand-over, or
    /// at once when nothing records on.
    void handOverTo(std::uint64_t build);
    /// Any thread: the capture `build` records this program's own playback (see the request's
    /// `onOwnPlaybackRecorded`): rebuilt at once, the new capture taking over as soon as it is
    /// open.
    void replaceRecordingOwnPlayback(std::uint64_t build);
    /// With `stateLock_` held: `build`'s sound is handed on from here. Answers the build it
    /// replaced, to be stopped on the control queue (`retireReplaced`).
    std::uint64_t takeOver(std::uint64_t build);
    /// With `stateLock_` held: a build's sound is handed on from its first block on.
    void activate(std::uint64_t build);
    /// The new capture `build` handed over nothing within `handOverTimeout`: it takes over anyway.
    void finishHandOver(std::uint64_t build);
    /// Stops the capture `build` replaced once that one took over (when it is still kept).
    void retireReplaced(std::uint64_t replaced);
    /// Stops the capture a device change replaces before the next one delivered: when the next
    /// could not be built, or is open and takes over at once (`nextIsOpen`); its sound ends where
    /// the next capture's silence starts.
    void retireOutgoing(bool nextIsOpen = false);
    void stopOutgoing();
    /// With `stateLock_` held: how many of a block's `frames` (recorded from `soundStart` on at
    /// `rate`) the capture before it recorded already, to be left out; and the silence for the
    /// time between the two (at 48 kHz), with what was left out in all, at a new capture's first.
    struct HandOverCut {
        std::size_t overlap = 0;
        std::size_t silence = 0;
        std::optional<std::uint64_t> leftOut;
    };
    HandOverCut cutAtHandOver(Date soundStart, std::size_t frames, double rate);
    /// With `stateLock_` held: where the capture's sound ends, now that a block ending at
    /// `soundEnd` with `frames` frames at `rate` was handed on.
    void noteSoundEnd(Date soundEnd, std::size_t frames, double rate);

    // Self-repair (AggregateCaptureEngineRebuild.cpp).
    void startWatchdog();
    void startDiagnosticLogger();
    void watchdogTick();
    /// After the back-off of `rebuildAttempts`, or after `changeDelay` when `backOff` is false.
    void rebuild(const std::string& reason, bool backOff = true, double changeDelay = deviceChangeDelay);
    void markGivenUp(const std::string& reason);
    void markRecovered();
    void notifyInterruption(bool interrupted);
    void registerDeviceChangeListeners();
    /// Whether the running capture follows the default devices itself (`followsDefaultDevices`)
    /// and no rebuild or hand-over is under way: then a device change or a picked microphone
    /// replaces only the stream of the voice that changed, and the other voice records on.
    bool captureFollowsDevices() const;
    /// At a change of the default input or output: whether the running capture follows it, so
    /// that nothing is rebuilt.
    bool followDefaultDeviceChange(AudioSystemEvent event);
    void removeDeviceChangeListeners();
    void diagnosticTick();

    const std::function<void(const std::string&)> log_;
    const Environment environment_;

    // Control queue only.
    std::optional<std::string> preferredMicrophoneUID_;
    /// The capture opened last: the one whose sound is handed on, or the one that takes over at
    /// its first hand-over while `outgoing_` records on.
    std::unique_ptr<AudioCapture> capture_;
    std::uint64_t captureBuild_ = 0;
    /// The capture a device change replaces, recording on until `capture_` takes over.
    std::unique_ptr<AudioCapture> outgoing_;
    std::uint64_t outgoingBuild_ = 0;
    /// The default output when each was built: a capture whose output is no longer the default
    /// records nothing of the programs' sound, and is not kept recording on.
    std::string captureOutput_;
    std::string outgoingOutput_;
    /// The capture recording on records this program's own sound: the next build takes over as
    /// soon as it is open.
    bool replaceAtOnce_ = false;
    std::shared_ptr<QueueTimer> handOverDeadline_;
    std::uint64_t builds_ = 0;
    std::unique_ptr<AudioSubscription> deviceListeners_;
    // The last build's layout, for `status()` and the diagnostic line.
    std::string microphoneUID_;
    int micChannelCount_ = 0;
    int totalChannelCount_ = 0;
    double aggregateSampleRate_ = targetSampleRate;
    bool needsResample_ = false;
    bool shouldBeRunning_ = false;
    bool isRebuilding_ = false;
    int rebuildAttempts_ = 0;
    bool hasGivenUp_ = false;
    std::shared_ptr<QueueTimer> watchdog_;
    std::shared_ptr<QueueTimer> diagnosticTimer_;
    std::shared_ptr<QueueTimer> pendingRebuild_;

    // Guarded by stateLock_: written by the input-output queue, read by the control queue.
    mutable std::mutex stateLock_;
    std::uint64_t activeBuild_ = 0;   // the capture whose blocks are handed on; 0: none
    std::uint64_t pendingBuild_ = 0;  // the capture that takes over at its first block; 0: none
    Date lastCallbackTime_{};
    Date lastNonZeroTime_{};
    int callbackCount_ = 0;
    int rawCallbackCount_ = 0;
    bool deliveredSinceBuild_ = false;
    float maxSystemPeakSinceLog_ = 0;
    bool isRunning_ = false;
    Date startedAt_{};
    /// When the last sound handed on was recorded (its end).
    std::optional<Date> lastSoundEnd_;
    /// Where the last block handed on ends by its own time (the arrivals of the second before it).
    std::optional<Date> lastBlockEnd_;
    /// Where each block of the last `endWindowSeconds` puts the capture's first frame (its end
    /// less every frame since), earliest first: the earliest says best where the capture ends,
    /// also when its last blocks came late (a server busy with the very change that rebuilds it).
    struct FirstFrameEstimate {
        Date blockEnd;
        Date firstFrame;
    };
    std::deque<FirstFrameEstimate> firstFrameEstimates_;
    std::uint64_t framesSinceBuild_ = 0;
    /// When the sound of the capture a rebuild took down ended: the time from there to the next
    /// capture's first sound is handed on as silence before it.
    std::optional<Date> gapStartedAt_;
    /// Frames of the new capture left out so far as recorded by the one it replaced.
    std::uint64_t leftOutFrames_ = 0;

    // Input-output queue only.
    MicrophonePresence microphonePresence_{static_cast<int>(targetSampleRate)};
};

}  // namespace kavrel
