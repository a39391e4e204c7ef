#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Audio/ThreadQueue.hpp"
#include "Platform/Capture/AudioDevices.hpp"
#include "Platform/Capture/AudioLevel.hpp"
#include "Platform/Capture/MeetingApplications.hpp"
#include "Platform/Capture/SystemAudioStreamOutput.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <fmt/format.h>

namespace kavrel {

namespace {

constexpr const char* silentCode = "SILENT_AUDIO_DETECTED";
constexpr const char* silentMessage = "Geen geluid gedetecteerd (~10 sec). Controleer je microfoon.";
constexpr const char* tapUnavailableCode = "SYSTEM_AUDIO_TAP_UNAVAILABLE";
constexpr const char* tapUnavailableMessage = "Systeemaudio loopt op het terugvalpad; belgesprekken worden niet opgenomen.";
constexpr const char* appPrefix = "app:";

RecorderStateChange stateChange(RecorderState state) {
    RecorderStateChange change;
    change.state = state;
    return change;
}

std::string modeText(SystemAudioMode mode) { return std::string(toString(mode)); }

}  // namespace

NativeCaptureRecorder::Environment NativeCaptureRecorder::Environment::live(std::shared_ptr<AudioSystem> audio,
                                                                             std::shared_ptr<Clock> clock) {
    Environment environment;
    environment.audio = std::move(audio);
    environment.clock = std::move(clock);
    environment.processingQueue = ThreadQueue::make("kavrel-recorder");
    environment.makeQueue = [](const std::string& name) -> std::shared_ptr<SerialQueue> { return ThreadQueue::make(name); };
    environment.audioTapDisabled = [] {
        const char* value = std::getenv("KAVREL_DISABLE_AUDIO_TAP");
        return value != nullptr && std::string_view(value) == "1";
    };
    environment.runningApplications = [] { return MeetingApplications::runningApplications(); };
    return environment;
}

std::shared_ptr<NativeCaptureRecorder> NativeCaptureRecorder::make(std::shared_ptr<UploadWorker> uploader,
                                                                   std::shared_ptr<CoreLogger> logger,
                                                                   Environment environment) {
    return std::shared_ptr<NativeCaptureRecorder>(
        new NativeCaptureRecorder(std::move(uploader), std::move(logger), std::move(environment)));
}

NativeCaptureRecorder::NativeCaptureRecorder(std::shared_ptr<UploadWorker> uploader, std::shared_ptr<CoreLogger> logger,
                                             Environment environment)
    : uploader_(std::move(uploader)), logger_(std::move(logger)), environment_(std::move(environment)) {}

NativeCaptureRecorder::~NativeCaptureRecorder() {
    if (healthTimer_) {
        healthTimer_->cancel();
    }
    if (aggregateEngine_) {
        aggregateEngine_->stop();
    }
    if (microphoneCapture_) {
        microphoneCapture_->stop();
    }
    if (systemCapture_) {
        systemCapture_->stop();
    }
}

std::string NativeCaptureRecorder::describe(const RecorderError& error) {
    switch (error.code) {
        case RecorderError::Code::startFailed:
            return fmt::format("startFailed(\"{}\")", error.text);
        case RecorderError::Code::resumeFailed:
            return fmt::format("resumeFailed(\"{}\")", error.text);
        case RecorderError::Code::permissionDenied:
            return "permissionDenied";
        case RecorderError::Code::noMicrophone:
            return "noMicrophone";
        case RecorderError::Code::notRecording:
            return "notRecording";
        case RecorderError::Code::engineStalledPermanent:
            return "engineStalledPermanent";
    }
    return "unknown";
}

void NativeCaptureRecorder::log(LogLevel level, std::string message) const {
    if (logger_) {
        logger_->log(level, std::move(message));
    }
}

// MARK: events

void NativeCaptureRecorder::setEventHandlers(RecorderEventHandlers handlers) {
    RecorderEventHandlers previous;
    std::lock_guard guard(lock_);
    previous = std::exchange(handlers_, std::move(handlers));
}

void NativeCaptureRecorder::reportState(RecorderStateChange change) {
    std::function<void(const RecorderStateChange&)> handler;
    {
        std::lock_guard guard(lock_);
        handler = handlers_.onStateChange;
    }
    if (handler) {
        handler(change);
    }
}

void NativeCaptureRecorder::reportAudioError(std::string code, std::string message) {
    std::function<void(const AudioErrorEvent&)> handler;
    {
        std::lock_guard guard(lock_);
        handler = handlers_.onAudioError;
    }
    if (handler) {
        handler(AudioErrorEvent{std::move(code), std::move(message)});
    }
}

void NativeCaptureRecorder::reportLevels(double microphone, double system) {
    std::function<void(double, double)> handler;
    {
        std::lock_guard guard(lock_);
        handler = handlers_.onLevel;
    }
    if (handler) {
        handler(microphone, system);
    }
}

// MARK: start and stop

std::expected<void, RecorderError> NativeCaptureRecorder::start(const StartRecordingInput& input) {
    if (checkMicrophonePermission() != PermissionState::granted) {
        return std::unexpected(RecorderError::permissionDenied());
    }
    {
        std::lock_guard guard(lock_);
        startInput_ = input;
        chunks_.reset();
        silence_.reset();
        consecutiveStaleChecks_ = 0;
        forceRestartCount_ = 0;
        userPaused_ = false;
        stoppingOrRestarting_ = false;
    }
    if (auto started = startCapture(input); !started) {
        return started;
    }
    bool aggregate = false;
    {
        std::lock_guard guard(lock_);
        recordingActive_ = true;
        // Nothing the computer played before the recording began belongs in it.
        systemRing_.clear();
        aggregate = aggregateEngine_ != nullptr;
    }
    startHealthCheck();
    reportState(stateChange(RecorderState::recording));
    log(LogLevel::info, "MacNativeRecorder started (mic=" + input.microphoneDeviceId + ", system=" +
                            modeText(input.systemAudioMode) + ", engine=" + (aggregate ? "aggregate-tap" : "dual") + ")");
    return {};
}

std::expected<void, RecorderError> NativeCaptureRecorder::startCapture(const StartRecordingInput& input) {
    if (input.systemAudioMode == SystemAudioMode::system && !environment_.audioTapDisabled()) {
        if (startAggregateCapture(input.microphoneDeviceId)) {
            return {};
        }
        log(LogLevel::warn, "aggregate capture unavailable — falling back to AVAudioEngine+SCK (geen telefonie-audio)");
        reportAudioError(tapUnavailableCode, tapUnavailableMessage);
    }
    if (auto started = startEngineGraph(input.microphoneDeviceId); !started) {
        return started;
    }
    if (input.systemAudioMode != SystemAudioMode::off) {
        startSystemAudioCapture(input.systemAudioMode, input.systemAudioTargetId);
    }
    return {};
}

std::shared_ptr<ADTSAACEncoder> NativeCaptureRecorder::makeEncoder() {
    std::shared_ptr<ADTSAACEncoder> encoder = ADTSAACEncoder::make();
    if (encoder) {
        std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
        encoder->onEncodedData = [weak](std::vector<std::uint8_t> data) {
            if (auto self = weak.lock()) {
                self->appendEncodedData(data);
            }
        };
    }
    return encoder;
}

bool NativeCaptureRecorder::startAggregateCapture(const std::string& microphoneUID) {
    auto encoder = makeEncoder();
    std::optional<std::string> preferred;
    if (!microphoneUID.empty()) {
        preferred = microphoneUID;
    }
    std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
    auto engine = AggregateCaptureEngine::make(
        preferred,
        [weak](const std::string& line) {
            if (auto self = weak.lock()) {
                self->log(LogLevel::info, "[tap] " + line);
            }
        },
        {environment_.audio, environment_.clock, environment_.makeQueue("kavrel-agg-ctl"),
         environment_.makeQueue("kavrel-agg-io")});
    engine->onSystemBuffer = [weak](std::span<float> buffer) {
        if (auto self = weak.lock()) {
            self->handleAggregateSystemBuffer(buffer);
        }
    };
    engine->onMicBuffer = [weak](std::span<float> buffer) {
        if (auto self = weak.lock()) {
            self->handleAggregateMicBuffer(buffer);
        }
    };
    engine->onInterruptionStateChanged = [weak](bool interrupted) {
        if (auto self = weak.lock()) {
            self->log(LogLevel::warn, std::string("[tap] interruption state: ") + (interrupted ? "true" : "false"));
        }
    };
    {
        std::lock_guard guard(lock_);
        encoder_ = encoder;
        aggregateEngine_ = engine;
    }
    if (auto started = engine->start(); !started) {
        log(LogLevel::warn, "[tap] start failed: " + started.error().describe() + " — audio-capture permissie?");
        std::lock_guard guard(lock_);
        aggregateEngine_.reset();
        return false;
    }
    if (!engine->waitForFirstAudio(firstAudioTimeout)) {
        log(LogLevel::warn, "[tap] no IO callbacks within 2.5s — tearing down");
        engine->stop();
        std::lock_guard guard(lock_);
        aggregateEngine_.reset();
        return false;
    }
    log(LogLevel::info, "[tap] aggregate capture actief (mic=" + (microphoneUID.empty() ? std::string("default") : microphoneUID) + ")");
    return true;
}

std::expected<std::int64_t, RecorderError> NativeCaptureRecorder::stop() {
    {
        std::lock_guard guard(lock_);
        if (!recordingActive_) {
            return std::unexpected(RecorderError::notRecording());
        }
        stoppingOrRestarting_ = true;
    }
    reportState(stateChange(RecorderState::stopping));
    stopEverything();
    std::optional<ChunkAccumulator::Chunk> last;
    std::int64_t result = 0;
    {
        std::lock_guard guard(lock_);
        recordingActive_ = false;
        userPaused_ = false;
        last = chunks_.takePending();
        result = chunks_.sequence();
        stoppingOrRestarting_ = false;
    }
    if (last) {
        emitChunk(std::move(last->data), last->sequence, true);
    }
    reportState(stateChange(RecorderState::stopped));
    log(LogLevel::info, "MacNativeRecorder stopped lastSequence=" + std::to_string(result));
    return result;
}

void NativeCaptureRecorder::stopEverything() {
    stopHealthCheck();
    stopAggregateCapture();
    stopSystemAudioCapture();
    teardownEngine();
}

void NativeCaptureRecorder::stopAggregateCapture() {
    std::shared_ptr<AggregateCaptureEngine> engine;
    {
        std::lock_guard guard(lock_);
        engine = std::move(aggregateEngine_);
    }
    if (engine) {
        engine->stop();
        finishEncoder();
    }
}

void NativeCaptureRecorder::teardownEngine() {
    std::unique_ptr<AudioCapture> capture;
    {
        std::lock_guard guard(lock_);
        capture = std::move(microphoneCapture_);
    }
    if (capture) {
        capture->stop();
        finishEncoder();
    }
}

void NativeCaptureRecorder::finishEncoder() {
    std::shared_ptr<ADTSAACEncoder> encoder;
    {
        std::lock_guard guard(lock_);
        encoder = encoder_;
    }
    // The capture has ended: what the encoder still holds becomes its last frames.
    if (encoder) {
        encoder->flush();
    }
}

// MARK: fallback path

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
    if (mode == SystemAudioMode::app && targetId && targetId->starts_with(appPrefix)) {
        const std::string prefix = targetId->substr(std::string_view(appPrefix).size());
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
    log(LogLevel::info, "system audio capture started (mode=" + modeText(mode) + ")");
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

// MARK: sound to chunks

void NativeCaptureRecorder::handleAggregateMicBuffer(std::span<float> buffer) {
    {
        std::lock_guard guard(lock_);
        if (userPaused_ || !recordingActive_) {
            return;
        }
    }
    measureMicrophone(AudioLevel::rms(buffer));
    mixAndEncode(buffer);
}

void NativeCaptureRecorder::handleAggregateSystemBuffer(std::span<const float> buffer) {
    if (buffer.empty()) {
        return;
    }
    appendSystemSamples(buffer, AudioLevel::rms(buffer));
}

void NativeCaptureRecorder::handleMicBuffer(const AudioBlock& block, MonoResampler* converter, int sampleRate) {
    {
        std::lock_guard guard(lock_);
        if (userPaused_ || !recordingActive_) {
            return;
        }
    }
    if (block.samples == nullptr || block.frames < 1) {
        measureMicrophone(0.0);
        return;
    }
    const int channels = std::max(block.channels, 1);
    const auto frames = static_cast<std::size_t>(block.frames);
    // Measured on the device's own sound (its first channel), before any conversion.
    std::vector<float> first(frames);
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        first[i] = block.samples[i * static_cast<std::size_t>(channels)];
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += block.samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        }
        mono[i] = sum / static_cast<float>(channels);
    }
    measureMicrophone(AudioLevel::rms(first));
    if (sampleRate <= 0) {
        return;
    }
    if (converter != nullptr) {
        std::vector<float> converted;
        if (!converter->convert(mono, converted) || converted.empty()) {
            return;
        }
        mixAndEncode(converted);
        return;
    }
    mixAndEncode(mono);
}

void NativeCaptureRecorder::measureMicrophone(double micRms) {
    double microphone = 0;
    double system = 0;
    bool silent = false;
    {
        std::lock_guard guard(lock_);
        micLevel_ = AudioLevel::fromRMS(micRms);
        microphone = micLevel_;
        system = systemLevel_;
        silent = silence_.observe(micRms, systemLevel_);
    }
    reportLevels(microphone, system);
    if (silent) {
        reportAudioError(silentCode, silentMessage);
    }
}

void NativeCaptureRecorder::mixAndEncode(std::span<float> buffer) {
    std::shared_ptr<ADTSAACEncoder> encoder;
    {
        std::lock_guard guard(lock_);
        systemRing_.mixInto(buffer);
        encoder = encoder_;
    }
    if (encoder) {
        encoder->encode(buffer);
    }
}

void NativeCaptureRecorder::appendSystemSamples(std::span<const float> samples, double rms) {
    double microphone = 0;
    double system = 0;
    {
        std::lock_guard guard(lock_);
        systemLevel_ = AudioLevel::fromRMS(rms);
        systemRing_.append(samples);
        microphone = micLevel_;
        system = systemLevel_;
    }
    reportLevels(microphone, system);
}

void NativeCaptureRecorder::appendEncodedData(const std::vector<std::uint8_t>& data) {
    std::optional<ChunkAccumulator::Chunk> chunk;
    {
        std::lock_guard guard(lock_);
        chunk = chunks_.append(data);
    }
    if (chunk) {
        emitChunk(std::move(chunk->data), chunk->sequence, false);
    }
}

void NativeCaptureRecorder::emitChunk(std::vector<std::uint8_t> data, std::int64_t sequence, bool isFinal) {
    const auto bytes = static_cast<std::int64_t>(data.size());
    uploader_->enqueue(data, sequence, isFinal, chunkSampleRate, chunkChannels);
    std::function<void(const AudioChunkEvent&)> handler;
    {
        std::lock_guard guard(lock_);
        handler = handlers_.onAudioChunk;
    }
    if (handler) {
        handler(AudioChunkEvent{sequence, bytes, isFinal, chunkSampleRate, chunkChannels});
    }
    std::lock_guard guard(lock_);
    consecutiveStaleChecks_ = 0;
    forceRestartCount_ = 0;
}

// MARK: pause and resume

std::expected<void, RecorderError> NativeCaptureRecorder::pause() {
    {
        std::lock_guard guard(lock_);
        if (!recordingActive_ || userPaused_) {
            return std::unexpected(RecorderError::notRecording());
        }
        userPaused_ = true;
    }
    // The capture ends before the chunk is closed, so the encoder's last frames go with it.
    stopEverything();
    std::optional<ChunkAccumulator::Chunk> chunk;
    {
        std::lock_guard guard(lock_);
        chunk = chunks_.takePending();
    }
    if (chunk) {
        emitChunk(std::move(chunk->data), chunk->sequence, false);
    }
    RecorderStateChange change = stateChange(RecorderState::paused);
    change.reason = "user";
    reportState(change);
    return {};
}

std::expected<void, RecorderError> NativeCaptureRecorder::resume() {
    std::optional<StartRecordingInput> input;
    {
        std::lock_guard guard(lock_);
        // Only a paused recording resumes; anything else would open a second capture.
        if (startInput_ && recordingActive_ && userPaused_) {
            input = startInput_;
        }
    }
    if (!input) {
        return std::unexpected(RecorderError::notRecording());
    }
    const double waits[] = {0.3, 0.5, 0.5};
    RecorderError lastError = RecorderError::startFailed("");
    for (const double wait : waits) {
        auto attempt = startCapture(*input);
        if (attempt) {
            {
                std::lock_guard guard(lock_);
                userPaused_ = false;
                systemRing_.clear();
            }
            startHealthCheck();
            reportState(stateChange(RecorderState::recording));
            return {};
        }
        lastError = attempt.error();
        (void)environment_.clock->sleep(wait);
    }
    reportState(stateChange(RecorderState::resumeFailed));
    return std::unexpected(RecorderError::resumeFailed(describe(lastError)));
}

// MARK: health check

void NativeCaptureRecorder::startHealthCheck() {
    stopHealthCheck();
    std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
    auto timer = environment_.processingQueue->every(healthInterval, healthInterval, [weak] {
        if (auto self = weak.lock()) {
            self->healthCheckTick();
        }
    });
    std::lock_guard guard(lock_);
    healthTimer_ = std::move(timer);
    lastHealthSequence_ = chunks_.sequence();
}

void NativeCaptureRecorder::stopHealthCheck() {
    std::lock_guard guard(lock_);
    if (healthTimer_) {
        healthTimer_->cancel();
        healthTimer_.reset();
    }
}

void NativeCaptureRecorder::healthCheckTick() {
    std::int64_t stale = 0;
    std::int64_t restarts = 0;
    {
        std::lock_guard guard(lock_);
        if (recordingActive_ && !userPaused_ && !stoppingOrRestarting_) {
            if (chunks_.sequence() == lastHealthSequence_) {
                stale = ++consecutiveStaleChecks_;
            } else {
                consecutiveStaleChecks_ = 0;
                lastHealthSequence_ = chunks_.sequence();
            }
        }
        restarts = forceRestartCount_;
    }
    if (stale < staleTicksBeforeRestart) {
        return;
    }
    if (restarts < maxForceRestarts) {
        std::optional<StartRecordingInput> input;
        std::int64_t number = 0;
        {
            std::lock_guard guard(lock_);
            number = ++forceRestartCount_;
            consecutiveStaleChecks_ = 0;
            stoppingOrRestarting_ = true;
            input = startInput_;
        }
        log(LogLevel::warn, "engine stalled — force restart #" + std::to_string(number));
        RecorderStateChange change = stateChange(RecorderState::restarting);
        change.reason = "engine_stalled";
        reportState(change);
        stopAggregateCapture();
        stopSystemAudioCapture();
        teardownEngine();
        std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
        Task previous;
        {
            std::lock_guard guard(lock_);
            previous = std::move(restartTask_);
            restartTask_ = Task([weak, input] {
                auto self = weak.lock();
                if (self) {
                    self->restartAfterStall(input);
                }
            });
        }
        return;  // `previous` (long finished) is let go outside the lock
    }
    log(LogLevel::error, "engine stalled permanently after " + std::to_string(restarts) + " restarts");
    reportAudioError("ENGINE_STALLED_PERMANENT", "De audio-engine reageert niet meer.");
    RecorderStateChange change = stateChange(RecorderState::error);
    change.reason = "engine_stalled_permanent";
    change.errorCode = "ENGINE_STALLED_PERMANENT";
    reportState(change);
    stopHealthCheck();
}

void NativeCaptureRecorder::restartAfterStall(std::optional<StartRecordingInput> input) {
    (void)environment_.clock->sleep(restartWait);
    const auto stillWanted = [this] {
        std::lock_guard guard(lock_);
        return recordingActive_ && !userPaused_;
    };
    // A stop or pause during the wait has released the capture: it stays released.
    if (!stillWanted()) {
        std::lock_guard guard(lock_);
        stoppingOrRestarting_ = false;
        return;
    }
    std::expected<void, RecorderError> started = input ? startCapture(*input) : startEngineGraph("");
    bool wanted = false;
    {
        std::lock_guard guard(lock_);
        stoppingOrRestarting_ = false;
        wanted = recordingActive_ && !userPaused_;
        systemRing_.clear();
    }
    if (!wanted) {
        // Stopped or paused while the capture came up: release it again.
        stopAggregateCapture();
        stopSystemAudioCapture();
        teardownEngine();
        return;
    }
    if (started) {
        RecorderStateChange change = stateChange(RecorderState::recording);
        change.reason = "restarted";
        reportState(change);
    } else {
        reportAudioError("ENGINE_RESTART_FAILED", started.error().text.empty() ? describe(started.error()) : started.error().text);
    }
}

// MARK: device switching

std::string NativeCaptureRecorder::deviceName(const std::string& uid) const {
    return AudioDevices(environment_.audio).name(uid).value_or(uid);
}

std::expected<void, RecorderError> NativeCaptureRecorder::switchMicrophone(const std::string& deviceId) {
    bool live = false;
    {
        std::lock_guard guard(lock_);
        if (startInput_) {
            startInput_->microphoneDeviceId = deviceId;
        }
        live = recordingActive_ && !userPaused_;
    }
    if (!live) {
        return {};
    }
    std::optional<StartRecordingInput> input;
    bool aggregate = false;
    {
        std::lock_guard guard(lock_);
        aggregate = aggregateEngine_ != nullptr;
        input = startInput_;
    }
    if (!aggregate) {
        teardownEngine();
        if (auto started = startEngineGraph(deviceId); !started) {
            return started;
        }
    } else {
        stopAggregateCapture();
        if (input) {
            if (auto started = startCapture(*input); !started) {
                return started;
            }
        }
    }
    {
        std::lock_guard guard(lock_);
        systemRing_.clear();
    }
    const std::string name = deviceName(deviceId);
    RecorderStateChange change = stateChange(RecorderState::routeChanged);
    change.inputChanged = true;
    change.inputName = name;
    change.friendlyName = name;
    reportState(change);
    return {};
}

std::expected<void, RecorderError> NativeCaptureRecorder::switchOutputDevice(const std::string& deviceId) {
    const std::string name = deviceName(deviceId);
    if (!AudioDevices(environment_.audio).setDefaultOutputDevice(deviceId)) {
        log(LogLevel::warn, "kon systeemuitvoer niet omzetten naar " + name);
    }
    RecorderStateChange change = stateChange(RecorderState::routeChanged);
    change.inputChanged = false;
    change.friendlyName = name;
    reportState(change);
    return {};
}

std::expected<void, RecorderError> NativeCaptureRecorder::switchSystemAudioSource(SystemAudioMode mode,
                                                                                  const std::optional<std::string>& targetId) {
    bool live = false;
    {
        std::lock_guard guard(lock_);
        if (startInput_) {
            startInput_->systemAudioMode = mode;
            startInput_->systemAudioTargetId = targetId;
        }
        live = recordingActive_ && !userPaused_;
    }
    if (!live) {
        return {};
    }
    bool aggregate = false;
    std::optional<StartRecordingInput> input;
    {
        std::lock_guard guard(lock_);
        aggregate = aggregateEngine_ != nullptr;
        input = startInput_;
    }
    if (aggregate || mode == SystemAudioMode::system) {
        stopAggregateCapture();
        stopSystemAudioCapture();
        teardownEngine();
        if (input) {
            if (auto started = startCapture(*input); !started) {
                return started;
            }
        }
    } else {
        stopSystemAudioCapture();
        if (mode == SystemAudioMode::app) {
            startSystemAudioCapture(mode, targetId);
        }
    }
    {
        std::lock_guard guard(lock_);
        systemRing_.clear();
    }
    RecorderStateChange change = stateChange(RecorderState::routeChanged);
    change.inputChanged = false;
    change.friendlyName = targetId ? *targetId : modeText(mode);
    reportState(change);
    return {};
}

// MARK: permissions

bool NativeCaptureRecorder::canOpenMicrophone() {
    CaptureRequest request;
    request.microphone = "";
    request.sampleRate = 0;
    auto capture = environment_.audio->openCapture(request, environment_.processingQueue, [](std::span<const AudioBlock>) {});
    if (!capture) {
        return false;
    }
    (*capture)->stop();
    return true;
}

bool NativeCaptureRecorder::probeAudioCapture() {
    return AggregateCaptureEngine::primeAudioCapturePermission(*environment_.audio, environment_.processingQueue);
}

PermissionState NativeCaptureRecorder::checkMicrophonePermission() {
    return canOpenMicrophone() ? PermissionState::granted : PermissionState::denied;
}

PermissionState NativeCaptureRecorder::requestMicrophonePermission() { return checkMicrophonePermission(); }

PermissionState NativeCaptureRecorder::checkSystemAudioPermission() {
    return probeAudioCapture() ? PermissionState::granted : PermissionState::denied;
}

PermissionState NativeCaptureRecorder::requestSystemAudioPermission() {
    if (!probeAudioCapture()) {
        return PermissionState::denied;
    }
    primeAudioCaptureTap();
    return PermissionState::granted;
}

void NativeCaptureRecorder::primeAudioCaptureTap() {
    if (environment_.audioTapDisabled()) {
        return;
    }
    std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
    environment_.processingQueue->async([weak] {
        if (auto self = weak.lock()) {
            const bool allowed = self->probeAudioCapture();
            self->log(LogLevel::info, std::string("[tap] audio-capture permissie geprimed: ") +
                                          (allowed ? "toegestaan" : "geweigerd/onbeslist"));
        }
    });
}

PermissionState NativeCaptureRecorder::checkAudioCapturePermission() {
    if (environment_.audioTapDisabled()) {
        return PermissionState::granted;
    }
    const bool allowed = probeAudioCapture();
    log(LogLevel::info, std::string("[tap] audio-capture toestemming: ") +
                            (allowed ? "ja" : "nee — belgesprekken worden niet opgenomen"));
    return allowed ? PermissionState::granted : PermissionState::denied;
}

PermissionState NativeCaptureRecorder::requestAudioCapturePermission() {
    if (environment_.audioTapDisabled()) {
        return PermissionState::granted;
    }
    if (probeAudioCapture()) {
        return PermissionState::granted;
    }
    // No prompt exists that could grant it later, so there is nothing to wait for.
    log(LogLevel::warn, "[tap] audio-capture permissie niet verleend — belgesprekken worden niet opgenomen");
    return PermissionState::denied;
}

// MARK: devices and state

namespace {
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

std::vector<AudioDevice> NativeCaptureRecorder::listSystemAudioSources() {
    std::vector<AudioDevice> sources{AudioDevice{"system", "Alle systeemaudio", AudioDevice::Kind::systemAudioSource, true, std::nullopt}};
    const auto running = environment_.runningApplications ? environment_.runningApplications()
                                                          : std::vector<std::vector<std::string>>{};
    for (const auto& entry : MeetingApplications::entries()) {
        const bool runs = std::any_of(running.begin(), running.end(), [&](const std::vector<std::string>& names) {
            return MeetingApplications::matches(entry.prefix, names);
        });
        if (runs) {
            sources.push_back(AudioDevice{appPrefix + entry.prefix, entry.name, AudioDevice::Kind::systemAudioSource, false, std::nullopt});
        }
    }
    return sources;
}

RecorderRuntimeState NativeCaptureRecorder::runtimeState() {
    std::lock_guard guard(lock_);
    return RecorderRuntimeState{recordingActive_, userPaused_, stoppingOrRestarting_, chunks_.sequence(),
                                chunks_.totalBytesEncoded()};
}

std::vector<std::int64_t> NativeCaptureRecorder::uploadedSequences() { return uploader_->uploadedSequences(); }

std::vector<std::int64_t> NativeCaptureRecorder::pendingSequences() { return uploader_->pendingSequencesSnapshot(); }

std::vector<FailedChunk> NativeCaptureRecorder::failedChunks() { return uploader_->failedChunks(); }

std::map<std::string, std::string> NativeCaptureRecorder::diagnosticsSnapshot() {
    std::int64_t sequence = 0;
    std::int64_t bytes = 0;
    {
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
