// The recorder: start with its choice of capture path, the aggregate path, stop and teardown.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Audio/FFmpegLibraries.hpp"
#include "Platform/Capture/MicrophoneAccess.hpp"

#include <utility>
#include <fmt/format.h>

namespace kavrel {

namespace {
// Takes a recording from start to stop and chooses how its sound is captured. For whole-system
// sound startCapture tries the aggregate engine first and turns to the two separate captures if
// that fails; other modes use the separate captures directly. Each start and stop raises
// captureGeneration_, and a capture that comes up is kept only if its number is still the current
// one when it is put in place under lock_. Teardown takes a capture out of the shared state under
// lock_, stops it outside, and then flushes the encoder, so the last frames reach the pending
// chunk before it is taken.
constexpr const char* tapUnavailableCode = "SYSTEM_AUDIO_TAP_UNAVAILABLE";
constexpr const char* tapUnavailableMessage = "Systeemaudio loopt op het terugvalpad; belgesprekken worden niet opgenomen.";
}  // namespace

// Whatever can be refused beforehand is checked before any state changes, so a refused microphone
// or a missing encoder library leaves the previous recording's counters as they were.
std::expected<void, RecorderError> NativeCaptureRecorder::start(const StartRecordingInput& input) {
    // The microphone this recording will use: missing is not the same as refused.
    const auto access = MicrophoneAccess(environment_.audio, environment_.processingQueue).probe(input.microphoneDeviceId);
    switch (access.answer) {
        case MicrophoneAccess::Answer::available:
            break;
        case MicrophoneAccess::Answer::missing:
            return std::unexpected(RecorderError::noMicrophone());
        case MicrophoneAccess::Answer::refused:
            return std::unexpected(RecorderError::permissionDenied());
        case MicrophoneAccess::Answer::unreachable:
            return std::unexpected(RecorderError::startFailed(access.text));
    }
    // Without FFmpeg the capture would run but never fill a chunk.
    if (FFmpegLibraries::shared() == nullptr) {
        return std::unexpected(RecorderError::startFailed("audio encoder unavailable: FFmpeg could not be loaded"));
    }
    std::uint64_t generation = 0;
    {
        // Everything that belongs to one recording is reset in one locked step, before a capture
        // opens. The new generation also makes captures still coming up for an earlier number let
        // go of what they open.
        std::lock_guard guard(lock_);
        startInput_ = input;
        chunks_.reset();
        fallbackMicrophonePresence_.reset();  // no capture runs now
        silence_.reset();
        health_.reset();
        framesTakenIn_ = 0;
        microphoneReportedMissing_ = false;
        forgetCaptureGap();
        userPaused_ = false;
        stopping_ = false;
        generation = ++captureGeneration_;
    }
    // recordingActive_ is not set yet, so microphone blocks arriving while the capture comes up
    // are dropped. After a failure it stays unset, and stop then answers that nothing is
    // recording.
    if (auto started = startCapture(input, generation); !started) {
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
    // Started only once recordingActive_ is set, because a tick watches for a stall only in an
    // active recording that is not paused.
    startHealthCheck();
    reportState(stateChange(RecorderState::recording));
    log(LogLevel::info, "MacNativeRecorder started (mic=" + input.microphoneDeviceId + ", system=" +
                            std::string(toString(input.systemAudioMode)) + ", engine=" + (aggregate ? "aggregate-tap" : "dual") + ")");
    return {};
}

// The answer holds only for the moment of asking. Code that puts a capture in place must compare
// again under the same lock as the exchange.
bool NativeCaptureRecorder::isCurrent(std::uint64_t generation) const {
    std::lock_guard guard(lock_);
    return generation == captureGeneration_;
}

RecorderError NativeCaptureRecorder::superseded() { return RecorderError::startFailed("superseded by a newer capture"); }

// Only the system mode with the tap enabled takes the aggregate path; one application's sound
// always goes through the separate captures. continuesAfter reaches only the aggregate engine, the
// separate captures do not use it.
std::expected<void, RecorderError> NativeCaptureRecorder::startCapture(const StartRecordingInput& input,
                                                                       std::uint64_t generation,
                                                                       std::optional<Date> continuesAfter) {
    if (input.systemAudioMode == SystemAudioMode::system && !environment_.audioTapDisabled()) {
        if (startAggregateCapture(input.microphoneDeviceId, generation, continuesAfter)) {
            return {};
        }
        // False from the aggregate path means either failed or overtaken. Only a failure may go on
        // to the fallback; an overtaken start would warn the user and open captures that nobody
        // wants any more.
        if (!isCurrent(generation)) {
            return std::unexpected(superseded());
        }
        return startFallbackCapture(input, generation);
    }
    // The microphone comes first because its failure ends the start, whereas system sound that
    // fails to open does not.
    if (auto started = startEngineGraph(input.microphoneDeviceId, generation); !started) {
        return started;
    }
    if (input.systemAudioMode != SystemAudioMode::off) {
        startSystemAudioCapture(input.systemAudioMode, input.systemAudioTargetId, generation);
    }
    return {};
}

std::expected<void, RecorderError> NativeCaptureRecorder::startFallbackCapture(const StartRecordingInput& input,
                                                                               std::uint64_t generation) {
    log(LogLevel::warn, "aggregate capture unavailable — falling back to AVAudioEngine+SCK (geen telefonie-audio)");
    // Reported before the separate captures open, so the user hears of the lost tap even if the
    // fallback fails too.
    reportAudioError(tapUnavailableCode, tapUnavailableMessage);
    if (auto started = startEngineGraph(input.microphoneDeviceId, generation); !started) {
        return started;
    }
    if (input.systemAudioMode != SystemAudioMode::off) {
        startSystemAudioCapture(input.systemAudioMode, input.systemAudioTargetId, generation);
    }
    return {};
}

// May return null; mixAndEncode and finishEncoder check for that. The callback holds the recorder
// weakly, because the recorder owns the encoder and a strong reference would close a circle.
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

// Returns true only when the new engine has delivered sound and been kept. The encoder goes in
// first, then the engine starts, proves itself and is exchanged for the former one. On false this
// call has put no engine in place, and the caller must ask isCurrent to learn why.
bool NativeCaptureRecorder::startAggregateCapture(const std::string& microphoneUID, std::uint64_t generation,
                                                  std::optional<Date> continuesAfter) {
    auto encoder = makeEncoder();
    // No id leaves the choice of microphone to the engine.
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
    // Sound arriving before the engine is kept is dropped by its generation, because
    // systemGeneration_ takes this number only at the exchange below.
    engine->onSystemBuffer = [weak, generation](std::span<float> buffer) {
        if (auto self = weak.lock()) {
            self->handleAggregateSystemBuffer(buffer, generation);
        }
    };
    engine->onMicBuffer = [weak, generation](std::span<float> buffer) {
        if (auto self = weak.lock()) {
            self->handleAggregateMicBuffer(buffer, generation);
        }
    };
    engine->onInterruptionStateChanged = [weak](bool interrupted) {
        if (auto self = weak.lock()) {
            self->log(LogLevel::warn, std::string("[tap] interruption state: ") + (interrupted ? "true" : "false"));
        }
    };
    // reportMicrophoneMissing takes no generation, so an engine that was overtaken is filtered out
    // here instead.
    engine->onMicrophoneMissingChanged = [weak, generation](bool missing) {
        if (auto self = weak.lock(); self && self->isCurrent(generation)) {
            self->reportMicrophoneMissing(missing);
        }
    };
    std::shared_ptr<ADTSAACEncoder> previousEncoder;
    {
        std::lock_guard guard(lock_);
        // Checked before the encoder is exchanged, so an overtaken start cannot replace the newer
        // capture's encoder. The engine has not started yet, so there is nothing to stop.
        if (generation != captureGeneration_) {
            return false;
        }
        previousEncoder = std::exchange(encoder_, encoder);
    }
    if (auto started = engine->start(continuesAfter); !started) {
        log(LogLevel::warn, "[tap] start failed: " + started.error().describe() + " — audio-capture permissie?");
        return false;
    }
    // Starting without an error does not prove that sound arrives. This blocks until it does or
    // the time runs out; startCapture answers the false with the fallback.
    if (!engine->waitForFirstSound(firstSoundTimeout)) {
        log(LogLevel::warn, fmt::format("[tap] no sound within {:g}s — tearing down", firstSoundTimeout));
        engine->stop();
        return false;
    }
    std::shared_ptr<AggregateCaptureEngine> displaced;
    // `engine` becomes null once the engine is kept, which marks it as handed over; this second
    // reference serves the status question at the end.
    std::shared_ptr<AggregateCaptureEngine> kept = engine;
    {
        std::lock_guard guard(lock_);
        if (generation == captureGeneration_) {
            displaced = std::exchange(aggregateEngine_, engine);
            // A device's first delivery may hold sound from before the switch (a server hands a
            // backlog over at once): the engine places it by when it was recorded. Its first
            // hand-over comes well after its first sound; should it have come before the capture
            // was kept (and so gone unheard), the time since the switch is counted here instead.
            takeInMicrophoneOf(generation, continuesAfter && engine->takeOverPending());
            // From here this engine's system sound is accepted and the former capture's dropped,
            // in the same locked step as the exchange.
            systemGeneration_ = generation;
            engine.reset();
        }
    }
    if (engine) {
        engine->stop();  // overtaken while it came up: the newer capture stays
        return false;
    }
    // The former engine is stopped only now, after its replacement has delivered sound and taken
    // its place.
    if (displaced) {
        displaced->stop();
    }
    log(LogLevel::info, "[tap] aggregate capture actief (mic=" + (microphoneUID.empty() ? std::string("default") : microphoneUID) + ")");
    // An empty id here means the engine runs without a microphone, so an earlier report that it is
    // missing stands.
    if (!kept->status().microphoneUID.empty()) {
        reportMicrophoneMissing(false);  // a microphone records (again), whatever the last capture had
    }
    return true;
}

// The captures end first, then the pending chunk is taken, then the upload is handed over and the
// stopped state reported. Any other order could leave the encoder's last frames out of the final
// chunk.
std::expected<std::int64_t, RecorderError> NativeCaptureRecorder::stop() {
    {
        std::lock_guard guard(lock_);
        if (!recordingActive_) {
            return std::unexpected(RecorderError::notRecording());
        }
        // While this is set, pause and a resume attempt are refused and the health check sees no
        // active recording, so nothing restarts a capture that is being taken down.
        stopping_ = true;
        ++captureGeneration_;  // a restart still under way lets go of what it opens
    }
    reportState(stateChange(RecorderState::stopping));
    stopEverything();
    std::optional<ChunkAccumulator::Chunk> last;
    std::int64_t result = 0;
    {
        std::lock_guard guard(lock_);
        // Cleared only after the captures have stopped: until then microphone blocks still being
        // delivered pass the check in the sound path and get recorded.
        recordingActive_ = false;
        userPaused_ = false;
        forgetCaptureGap();  // nothing follows a stop: no silence is owed to it
        last = chunks_.takePending();
        result = chunks_.sequence();
        stopping_ = false;
    }
    if (last) {
        // Marked final, unlike the chunks cut during recording or at a pause.
        emitChunk(std::move(last->data), last->sequence, true);
    }
    reportState(stateChange(RecorderState::stopped));
    log(LogLevel::info, "MacNativeRecorder stopped lastSequence=" + std::to_string(result));
    return result;
}

// The health check goes first, so that it does not take the silence of a capture being stopped for
// a stall. Each step does nothing when its part is not held, so this serves both capture paths and
// a recording that is already paused.
void NativeCaptureRecorder::stopEverything() {
    stopHealthCheck();
    stopAggregateCapture();
    stopSystemAudioCapture();
    teardownEngine();
}

// The comparison and the taking out share one lock, so a newer capture cannot be released by
// mistake; false means nothing was touched. Unlike stopEverything it leaves the health check
// running, which a restart after a stall still needs.
bool NativeCaptureRecorder::releaseCaptureOf(std::uint64_t generation) {
    std::shared_ptr<AggregateCaptureEngine> engine;
    std::unique_ptr<AudioCapture> system;
    std::unique_ptr<AudioCapture> microphone;
    {
        std::lock_guard guard(lock_);
        if (generation != captureGeneration_) {
            return false;
        }
        engine = std::move(aggregateEngine_);
        system = std::move(systemCapture_);
        microphone = std::move(microphoneCapture_);
    }
    if (engine) {
        engine->stop();
    }
    if (system) {
        system->stop();
    }
    if (microphone) {
        microphone->stop();
    }
    // System sound alone never feeds the encoder, so there is something to flush only if an engine
    // or a microphone was released.
    if (engine || microphone) {
        finishEncoder();
    }
    return true;
}

// The encoder is flushed only if an engine was held. On the path with separate captures that is
// left to teardownEngine.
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

// Call this after the capture has stopped and without lock_: the flushed frames come back through
// appendEncodedData, which takes the lock. encoder_ keeps its pointer until the next capture
// exchanges it.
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

}  // namespace kavrel
