#pragma once

#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Support/Task.hpp"
#include "Platform/Audio/AudioSystem.hpp"
#include "Platform/Capture/ADTSAACEncoder.hpp"
#include "Platform/Capture/AggregateCaptureEngine.hpp"
#include "Platform/Capture/CaptureHealth.hpp"
#include "Platform/Capture/ChunkAccumulator.hpp"
#include "Platform/Capture/MicrophonePresence.hpp"
#include "Platform/Capture/MonoResampler.hpp"
#include "Platform/Capture/SilenceDetector.hpp"
#include "Platform/Capture/SystemAudioRing.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace kavrel {

/// The application's recorder: captures the microphone and, when asked, the computer's own
/// sound, turns both into one 48 kHz mono stream, encodes it as AAC with ADTS framing, cuts
/// numbered chunks and hands each to the upload worker, then to the chunk handler.
///
/// Two capture paths: the aggregate path (`AggregateCaptureEngine`: microphone and the other
/// programs' sound aligned in one callback, which also records the far side of calls), tried
/// for the mode "system" unless KAVREL_DISABLE_AUDIO_TAP is exactly "1"; and the fallback path
/// (a microphone capture of its own and, unless the mode is "off", a separate capture of the
/// system's or one application's sound). Pause, resume, device switches and a health check
/// that restarts a stalled capture work on both.
///
/// One lock guards every variable field; handlers are copied out under it and called after it
/// is released, so a handler may call back into the recorder. No capture is stopped or destroyed
/// with the lock held: its callback may be waiting for the lock.
///
/// Every operation that opens or releases the capture (start, stop, pause, resume, a switch)
/// takes a new capture generation; what is opened is kept only while its generation is still
/// the current one, and let go otherwise. So a restart of the health check that a pause, a
/// resume or a switch overtook leaves the newer capture alone.
class NativeCaptureRecorder final : public NativeRecorder,
                                    public std::enable_shared_from_this<NativeCaptureRecorder> {
public:
    struct Environment {
        std::shared_ptr<AudioSystem> audio;
        std::shared_ptr<Clock> clock;
        /// Runs the fallback path's conversion, mixing, encoding and chunking, the system
        /// sound of that path and the health check.
        std::shared_ptr<SerialQueue> processingQueue;
        /// Makes the control and input-output queues of each capture engine.
        std::function<std::shared_ptr<SerialQueue>(const std::string& name)> makeQueue;
        /// True when KAVREL_DISABLE_AUDIO_TAP is exactly "1".
        std::function<bool()> audioTapDisabled;
        /// The names of each running program (for the meeting applications offered as sources).
        std::function<std::vector<std::vector<std::string>>()> runningApplications;

        /// The desktop's own: threads of their own, the environment variable, /proc.
        static Environment live(std::shared_ptr<AudioSystem> audio, std::shared_ptr<Clock> clock);
    };

    static constexpr double chunkSampleRate = 48000.0;
    static constexpr int chunkChannels = 1;
    static constexpr double healthInterval = 30;
    static constexpr double restartWait = 0.5;
    /// How long a new aggregate capture may take to deliver its first sound before the fallback
    /// path takes over: a stream's start (a second or more on a device that was idle) with
    /// room for a busy machine. Its first hand-over comes later still (the time line's first
    /// stretch and hold), which is why the wait is for the sound and not the hand-over.
    static constexpr double firstSoundTimeout = 5.0;
    /// The longest stretch of silence a restart of the capture hands on (as the engine's own
    /// rebuilds): a jump of the clock must not fill a recording with hours of nothing.
    static constexpr double maxRestartGap = AggregateCaptureEngine::maxRebuildGap;

    static std::shared_ptr<NativeCaptureRecorder> make(std::shared_ptr<UploadWorker> uploader,
                                                       std::shared_ptr<CoreLogger> logger, Environment environment);
    ~NativeCaptureRecorder() override;

    void setEventHandlers(RecorderEventHandlers handlers) override;
    PermissionState checkMicrophonePermission() override;
    PermissionState requestMicrophonePermission() override;
    PermissionState checkSystemAudioPermission() override;
    PermissionState requestSystemAudioPermission() override;
    PermissionState checkAudioCapturePermission() override;
    PermissionState requestAudioCapturePermission() override;
    std::vector<AudioDevice> listMicrophones() override;
    std::vector<AudioDevice> listOutputDevices() override;
    std::vector<AudioDevice> listSystemAudioSources() override;
    std::expected<void, RecorderError> start(const StartRecordingInput& input) override;
    std::expected<std::int64_t, RecorderError> stop() override;
    std::expected<void, RecorderError> pause() override;
    std::expected<void, RecorderError> resume() override;
    std::expected<void, RecorderError> switchMicrophone(const std::string& deviceId) override;
    std::expected<void, RecorderError> switchOutputDevice(const std::string& deviceId) override;
    std::expected<void, RecorderError> switchSystemAudioSource(SystemAudioMode mode,
                                                               const std::optional<std::string>& targetId) override;
    RecorderRuntimeState runtimeState() override;
    std::vector<std::int64_t> uploadedSequences() override;
    std::vector<std::int64_t> pendingSequences() override;
    std::vector<FailedChunk> failedChunks() override;
    std::map<std::string, std::string> diagnosticsSnapshot() override;

    /// The textual form of a recorder error, as a failed resume reports it.
    static std::string describe(const RecorderError& error);
    /// Why the capture could not start again, where the user can act on it (no microphone, no
    /// access to it); none when it is simply tried again. The screens word it.
    static std::optional<std::string> restartCause(const RecorderError& error);

private:
    NativeCaptureRecorder(std::shared_ptr<UploadWorker> uploader, std::shared_ptr<CoreLogger> logger,
                          Environment environment);

    // Capture paths. Each opens for `generation` and keeps what it opened only while that is
    // still the current generation.
    bool isCurrent(std::uint64_t generation) const;
    static RecorderError superseded();
    /// `continuesAfter`: when the sound of the aggregate capture a switch took down ended, for
    /// an aggregate capture that takes over from it (see `AggregateCaptureEngine::start`).
    std::expected<void, RecorderError> startCapture(const StartRecordingInput& input, std::uint64_t generation,
                                                    std::optional<Date> continuesAfter = std::nullopt);
    bool startAggregateCapture(const std::string& microphoneUID, std::uint64_t generation,
                               std::optional<Date> continuesAfter);
    /// The fallback path (the microphone and the system sound apart), said to the user.
    std::expected<void, RecorderError> startFallbackCapture(const StartRecordingInput& input, std::uint64_t generation);
    std::expected<void, RecorderError> startEngineGraph(const std::string& microphoneUID, std::uint64_t generation);
    void startSystemAudioCapture(SystemAudioMode mode, const std::optional<std::string>& targetId,
                                 std::uint64_t generation);
    void stopAggregateCapture();
    void stopSystemAudioCapture();
    void teardownEngine();
    void stopEverything();
    /// Takes the whole capture out and stops it, only while `generation` is the current one.
    bool releaseCaptureOf(std::uint64_t generation);
    void finishEncoder();
    std::shared_ptr<ADTSAACEncoder> makeEncoder();

    // The time line across a restart of the capture (a switch, the health check's restart).
    /// The capture of `generation` was taken down by a restart: from now until its successor is
    /// kept, nothing is heard. Only while `generation` is current (a pause or stop decided anew).
    void markCaptureGap(std::uint64_t generation);
    /// Under the lock: the microphone of `generation` is now the one taken in; a restart's gap
    /// becomes silence that goes before its first sound, unless `gapHandedOnByCapture` (the
    /// capture itself hands on the time since the one before it, by when its sound was recorded).
    void takeInMicrophoneOf(std::uint64_t generation, bool gapHandedOnByCapture = false);
    /// Under the lock: a pause or stop is no part of the time line.
    void forgetCaptureGap();
    void encodeSilence(std::size_t frames);

    // Sound to chunks.
    void handleAggregateMicBuffer(std::span<float> buffer, std::uint64_t generation);
    void handleAggregateSystemBuffer(std::span<const float> buffer, std::uint64_t generation);
    void handleMicBuffer(const AudioBlock& block, MonoResampler* converter, int sampleRate, std::uint64_t generation);
    void measureMicrophone(double micRms);
    void mixAndEncode(std::span<float> buffer);
    void appendSystemSamples(std::span<const float> samples, double rms, std::uint64_t generation);
    void appendEncodedData(const std::vector<std::uint8_t>& data);
    void emitChunk(std::vector<std::uint8_t> data, std::int64_t sequence, bool isFinal);

    // Device switching: what a switch found, read in the section that rewrote the start input.
    struct Switch {
        bool live = false;  // recording, not paused, not stopping: the capture changes now
        bool aggregate = false;
        bool restartUnderWay = false;
        std::optional<StartRecordingInput> input;
        std::uint64_t generation = 0;
        /// The running aggregate capture that takes the change itself (`handOver`): its
        /// generation stays.
        std::shared_ptr<AggregateCaptureEngine> engine;
    };
    /// `handOver`: the aggregate capture may take the change itself, when nothing else (a
    /// restart of the health check) is under way.
    Switch beginSwitch(const std::function<void(StartRecordingInput&)>& rewrite, bool handOver = false);
    std::expected<void, RecorderError> restartWholeCapture(const Switch& plan);
    /// The running aggregate capture opens the picked microphone and records on until it
    /// delivers; without its first sound within `firstSoundTimeout` the recording falls back, and
    /// when it cannot be opened the capture is restarted whole.
    std::expected<void, RecorderError> handMicrophoneOver(const Switch& plan, const std::string& deviceId);
    /// A new generation for a capture that takes over from the switch's, none when the switch
    /// was overtaken meanwhile (a pause, a stop, a restart: that one records the new choice).
    std::optional<std::uint64_t> takeOverFromSwitch(const Switch& plan);
    /// The system sound waiting to be mixed came from the capture a switch took down.
    void forgetSystemSound();

    // Health check.
    void startHealthCheck();
    void stopHealthCheck();
    void healthCheckTick();
    void restartAfterStall(std::optional<StartRecordingInput> input, std::uint64_t generation);

    // Events and probes.
    static RecorderStateChange stateChange(RecorderState state);
    std::shared_ptr<const RecorderEventHandlers> currentHandlers() const;
    void reportState(RecorderStateChange change);
    void reportAudioError(std::string code, std::string message, std::optional<std::string> cause = std::nullopt);
    void reportLevels(double microphone, double system);
    /// The microphone went missing (the computer's sound goes on) or records again: said once
    /// each way, whichever capture noticed it.
    void reportMicrophoneMissing(bool missing);
    bool probeAudioCapture();
    void primeAudioCaptureTap();
    std::string deviceName(const std::string& uid) const;
    void log(LogLevel level, std::string message) const;

    const std::shared_ptr<UploadWorker> uploader_;
    const std::shared_ptr<CoreLogger> logger_;
    const Environment environment_;

    mutable std::mutex lock_;
    std::shared_ptr<const RecorderEventHandlers> handlers_ = std::make_shared<const RecorderEventHandlers>();
    std::shared_ptr<AggregateCaptureEngine> aggregateEngine_;
    std::unique_ptr<AudioCapture> microphoneCapture_;  // the fallback path's microphone
    std::unique_ptr<AudioCapture> systemCapture_;      // the fallback path's system sound
    std::shared_ptr<ADTSAACEncoder> encoder_;
    ChunkAccumulator chunks_;
    bool recordingActive_ = false;
    bool userPaused_ = false;
    bool stopping_ = false;
    bool restarting_ = false;
    std::optional<StartRecordingInput> startInput_;
    std::uint64_t captureGeneration_ = 0;
    // The generations whose microphone and system sound are taken in: those of the captures kept.
    std::uint64_t microphoneGeneration_ = 0;
    std::uint64_t systemGeneration_ = 0;
    // When a restart took the capture down (until the next one is kept), and the silence owed
    // for that time, at 48 kHz, before the kept capture's first sound.
    std::optional<Date> captureGapStartedAt_;
    std::size_t owedSilenceFrames_ = 0;
    bool microphoneReportedMissing_ = false;
    // Microphone frames taken in (recorded, silent or missing alike): what the health check
    // watches, for a capture that delivers anything is not stalled, however quiet.
    std::int64_t framesTakenIn_ = 0;
    double systemLevel_ = 0;
    double micLevel_ = 0;
    std::shared_ptr<QueueTimer> healthTimer_;
    CaptureHealth health_;
    SilenceDetector silence_;
    SystemAudioRing systemRing_;
    Task restartTask_;
    // The fallback path's microphone blocks; touched only on the processing queue.
    MicrophonePresence fallbackMicrophonePresence_{static_cast<int>(chunkSampleRate)};
};

}  // namespace kavrel
