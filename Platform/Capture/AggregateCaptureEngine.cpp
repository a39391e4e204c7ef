/*
 * Records the microphone and the other programs' sound in one capture and hands both on as mono
 * streams at the target rate. `start`, `stop` and `status` do their work on `controlQueue`;
 * `buildAndStart` opens a capture with its own `BuildIO` and build number, and the audio layer
 * then passes blocks to `handleIO`, which mixes, resamples and delivers them. `stateLock_` guards
 * the counters, times and build numbers that both sides use. Blocks count only if their build is
 * active or pending, which lets a new capture take over from a running one at its first block.
 */
#include "Platform/Capture/AggregateCaptureEngine.hpp"

#include "Platform/Capture/AudioDevices.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <fmt/format.h>

namespace kavrel {

namespace {
// The audio layer names the failing part of a capture at the start of its error text.
bool isTapFailure(const AudioSystemError& error) { return error.text.starts_with("system audio tap"); }
}  // namespace

std::shared_ptr<AggregateCaptureEngine> AggregateCaptureEngine::make(std::optional<std::string> preferredMicrophoneUID,
                                                                     std::function<void(const std::string&)> log,
                                                                     Environment environment) {
    // The callbacks are built on `weak_from_this`, which needs the engine to be owned by a shared
    // pointer.
    return std::shared_ptr<AggregateCaptureEngine>(
        new AggregateCaptureEngine(std::move(preferredMicrophoneUID), std::move(log), std::move(environment)));
}

AggregateCaptureEngine::AggregateCaptureEngine(std::optional<std::string> preferredMicrophoneUID,
                                               std::function<void(const std::string&)> log, Environment environment)
    : log_(std::move(log)),
      environment_(std::move(environment)),
      preferredMicrophoneUID_(std::move(preferredMicrophoneUID)) {}

AggregateCaptureEngine::~AggregateCaptureEngine() {
    // No queued work can run any more (it holds the engine weakly), so tear down right here.
    for (auto* timer : {&watchdog_, &diagnosticTimer_, &pendingRebuild_, &handOverDeadline_}) {
        if (*timer) {
            (*timer)->cancel();
        }
    }
    teardown();
}

// Builds on the control queue and waits for the result. `continuesAfter` is stored as the start of
// a gap; together with the cleared `lastSoundEnd_` it makes `takeOverPending` true until that end
// is set. The watchdog and the diagnostic log start only after a build that worked.
std::expected<void, AudioSystemError> AggregateCaptureEngine::start(std::optional<Date> continuesAfter) {
    std::expected<void, AudioSystemError> result;
    environment_.controlQueue->sync([&] {
        shouldBeRunning_ = true;
        hasGivenUp_ = false;
        rebuildAttempts_ = 0;
        {
            std::lock_guard guard(stateLock_);
            gapStartedAt_ = continuesAfter;
            leftOutFrames_ = 0;
            lastSoundEnd_.reset();
            lastBlockEnd_.reset();
        }
        microphonePresence_.reset();  // no capture runs yet
        result = buildAndStart();
        if (result) {
            startWatchdog();
            startDiagnosticLogger();
        }
    });
    return result;
}

// Runs on the control queue, so it cannot fall into the middle of a build there. When it returns,
// the capture is stopped and the timers are cancelled and released.
void AggregateCaptureEngine::stop() {
    environment_.controlQueue->sync([&] {
        shouldBeRunning_ = false;
        teardown();
        {
            std::lock_guard guard(stateLock_);
            gapStartedAt_.reset();
            leftOutFrames_ = 0;
        }
        for (auto* timer : {&watchdog_, &diagnosticTimer_, &pendingRebuild_, &handOverDeadline_}) {
            if (*timer) {
                (*timer)->cancel();
                timer->reset();
            }
        }
    });
}

// Asks the capture on the control queue because that is where `capture_` is swapped, and leaves
// the queue free between polls. A timeout of 0 returns false without asking once.
bool AggregateCaptureEngine::waitForFirstSound(double timeout) {
    Clock& clock = *environment_.clock;
    const Date deadline = clock.now() + secondsToDuration(timeout);
    while (clock.now() < deadline) {
        bool arrived = false;
        environment_.controlQueue->sync([&] { arrived = capture_ && capture_->soundArrived(); });
        if (arrived) {
            return true;
        }
        // A cancelled wait does not end the wait.
        (void)clock.sleep(0.1);
    }
    return false;
}

std::optional<Date> AggregateCaptureEngine::soundEnd() const {
    std::lock_guard guard(stateLock_);
    return lastSoundEnd_;
}

bool AggregateCaptureEngine::takeOverPending() const {
    std::lock_guard guard(stateLock_);
    return gapStartedAt_.has_value() && !lastSoundEnd_;
}

AggregateCaptureEngine::Status AggregateCaptureEngine::status() {
    Status status;
    // The control side's fields are read on its own queue; the last three are shared with the
    // audio callback and need `stateLock_` as well.
    environment_.controlQueue->sync([&] {
        status.shouldBeRunning = shouldBeRunning_;
        status.isRebuilding = isRebuilding_;
        status.hasGivenUp = hasGivenUp_;
        status.rebuildAttempts = rebuildAttempts_;
        status.sampleRate = aggregateSampleRate_;
        status.micChannelCount = micChannelCount_;
        status.totalChannelCount = totalChannelCount_;
        status.needsResample = needsResample_;
        status.microphoneUID = microphoneUID_;
        std::lock_guard guard(stateLock_);
        status.isRunning = isRunning_;
        status.callbackCount = callbackCount_;
        status.rawCallbackCount = rawCallbackCount_;
    });
    return status;
}

// Opens a capture of the tap alone, ignores its blocks and stops it at once: whether the opening
// works is the answer. Any failure to open counts as no.
bool AggregateCaptureEngine::primeAudioCapturePermission(AudioSystem& audio, std::shared_ptr<SerialQueue> queue) {
    CaptureRequest request;
    request.tap = SystemTapDescription{"KavreyPermissionProbeTap", SystemTapDescription::Scope::allOtherPrograms, {}};
    auto capture = audio.openCapture(request, std::move(queue), [](std::span<const AudioBlock>) {});
    if (!capture) {
        return false;
    }
    (*capture)->stop();
    return true;
}

// Gives the preferred microphone if it is found, else the default source, else nothing. A monitor
// carries an output's sound, so using it as the microphone would record the system sound a second
// time; a default that is a monitor therefore yields no microphone.
std::optional<AudioDeviceInfo> AggregateCaptureEngine::chooseMicrophone(const std::optional<AudioServerDefaults>& defaults) {
    std::optional<AudioDeviceInfo> microphone;
    if (preferredMicrophoneUID_ && !preferredMicrophoneUID_->empty()) {
        microphone = AudioDevices(environment_.audio).device(*preferredMicrophoneUID_, true);
    }
    if (!microphone && defaults) {
        for (auto& source : environment_.audio->sources()) {
            if (source.name == defaults->defaultSourceName && !source.monitorOfSink) {
                microphone = source;
            }
        }
    }
    return microphone;
}

// Goes from the choice of devices to the hand-over. Each step that fails calls `retireOutgoing`
// and returns an error that names what failed.
std::expected<void, AudioSystemError> AggregateCaptureEngine::buildAndStart() {
    // 1. The microphone: the preferred one when it exists, else the default input when that is
    //    a real one. None: the other programs' sound alone, the microphone missing.
    const auto defaults = environment_.audio->defaults();
    std::optional<AudioDeviceInfo> microphone = chooseMicrophone(defaults);
    // Having no microphone is accepted while the server's defaults are known; with neither, the
    // build ends here.
    if (!microphone && !defaults) {
        retireOutgoing();
        return std::unexpected(AudioSystemError{0, "defaultInputDevice"});
    }
    // 2. It must have channels to record.
    if (microphone && microphone->channels < 1) {
        retireOutgoing();
        return std::unexpected(AudioSystemError{0, "microphone has no input channels"});
    }

    // 3. The capture: microphone and tap, delivered together on the input-output queue. Its
    //    callback hands nothing on until the build is made active or pending below.
    CaptureRequest request;
    request.microphone = microphone ? microphone->name : std::string();
    request.microphoneMayBeMissing = !microphone;
    request.tap = SystemTapDescription{tapName, SystemTapDescription::Scope::allOtherPrograms, {}};
    request.sampleRate = static_cast<int>(targetSampleRate);
    // Mono is all the recorder uses of the system sound; the audio layer averages the output's
    // own channels into it.
    request.tapChannels = 1;
    // The engine owns the capture, so callbacks that held the engine strongly would form a cycle
    // and keep both alive.
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    // The number is taken before the capture opens, so that blocks arriving early already carry it
    // and `handleIO` can drop them.
    const std::uint64_t build = ++builds_;
    request.onOwnPlaybackRecorded = [weak, build] {
        if (auto self = weak.lock()) {
            self->replaceRecordingOwnPlayback(build);
        }
    };
    // Each build has its own buffers and converters, kept alive by its callback, so two captures
    // that overlap at a hand-over do not write into each other's.
    auto io = std::make_shared<BuildIO>(build);
    auto capture = environment_.audio->openCapture(request, environment_.ioQueue, [weak, io](std::span<const AudioBlock> blocks) {
        if (auto self = weak.lock()) {
            self->handleIO(blocks, *io);
        }
    });
    if (!capture) {
        retireOutgoing();  // nothing takes over from it
        const AudioSystemError& error = capture.error();
        // Keeps the audio layer's status but replaces its text, which serves here only to tell a
        // tap failure from the others.
        return std::unexpected(AudioSystemError{
            error.status, isTapFailure(error) ? "AudioHardwareCreateProcessTap (audio-capture permission?)"
                                              : "AudioHardwareCreateAggregateDevice"});
    }
    capture_ = std::move(*capture);
    captureBuild_ = build;
    captureOutput_ = defaults ? defaults->defaultSinkName : std::string();
    microphoneUID_ = microphone ? microphone->name : std::string();
    if (!microphone) {
        log_("no microphone: only a monitor of an output is there — recording the system audio alone");
    }

    // 4. The layout and rate of what arrives.
    const int tapChannels = capture_->tapChannels();
    io->micChannelCount = capture_->microphoneChannels();
    // A stereo microphone and a mono tap give 2 and 3, which leaves one system channel. The
    // maximum keeps a negative tap count from pulling the total below the microphone's.
    io->totalChannelCount = std::max(io->micChannelCount, io->micChannelCount + tapChannels);
    io->sampleRate = capture_->sampleRate() > 0 ? capture_->sampleRate() : targetSampleRate;
    micChannelCount_ = io->micChannelCount;
    totalChannelCount_ = io->totalChannelCount;
    aggregateSampleRate_ = io->sampleRate;
    log_(fmt::format("aggregate built: rate={}Hz total={}ch (mic={}, sys={}, tapFmt={}ch)",
                     static_cast<int>(aggregateSampleRate_), totalChannelCount_, micChannelCount_,
                     std::max(totalChannelCount_ - micChannelCount_, 0), tapChannels > 0 ? tapChannels : 2));

    // 5. Buffers, then the callback may use them: at once, or at its first hand-over while the
    //    capture it replaces records on.
    allocateBuffers(*io);
    needsResample_ = io->needsResample;
    // Must come after `io` is filled: until the build is active or pending, `handleIO` returns
    // before it reads the layout, buffers or converters.
    handOverTo(build);
    registerDeviceChangeListeners();
    log_("aggregate capture started");
    return {};
}

void AggregateCaptureEngine::allocateBuffers(BuildIO& io) {
    io.micMixBuffer.assign(maxFramesPerCallback, 0.0f);
    io.sysMixBuffer.assign(maxFramesPerCallback, 0.0f);
    // A difference of up to 1 Hz counts as the same rate; 44100 against 48000 is converted.
    io.needsResample = std::abs(io.sampleRate - targetSampleRate) > 1.0;
    if (io.needsResample) {
        const auto rate = static_cast<int>(std::lround(io.sampleRate));
        io.micConverter = std::make_unique<MonoResampler>(rate, static_cast<int>(targetSampleRate));
        io.sysConverter = std::make_unique<MonoResampler>(rate, static_cast<int>(targetSampleRate));
        // Room for the longest accepted block at the target rate, plus 1024 samples: from 44100 to
        // 48000 Hz that is about 1.09 times the input. Output that fits does not make the vector
        // reallocate during a callback.
        const auto capacity = static_cast<std::size_t>(targetSampleRate / io.sampleRate * maxFramesPerCallback + 1024);
        io.micOutBuffer.reserve(capacity);
        io.sysOutBuffer.reserve(capacity);
    }
    // A build at the device's own rate needs no converters (a BuildIO is made fresh for each).
    // At 48 kHz already, silence goes through the mix buffers as well.
}

// Checks the build, takes over if it is pending, trims or pads at the hand-over, mixes to mono,
// notes that the capture is alive, then resamples and delivers. `stateLock_` is held only for the
// bookkeeping stretches and is free whenever one of the owner's callbacks runs.
void AggregateCaptureEngine::handleIO(std::span<const AudioBlock> blocks, BuildIO& io) {
    {
        std::lock_guard guard(stateLock_);
        ++rawCallbackCount_;
        // The test for 0 matters after `teardown`, which sets both numbers to 0; a build 0 would
        // otherwise match them.
        if (io.build == 0 || (io.build != activeBuild_ && io.build != pendingBuild_)) {
            return;  // a capture replaced, or one not yet made active
        }
    }
    if (blocks.empty()) {
        return;
    }
    int frames = blocks.front().frames;
    // The mix buffers hold `maxFramesPerCallback` samples, so a longer block would overrun them
    // and is dropped whole.
    if (frames < 1 || frames > maxFramesPerCallback) {
        return;
    }
    // When this block's sound was recorded, on the engine's clock.
    const Date now = environment_.clock->now();
    // With 480 frames at 48000 Hz and an age of 0.02 s, the sound ended 20 ms before now and began
    // 30 ms before. A negative age counts as 0, so the end is not later than now.
    const Date soundEnd = now - secondsToDuration(std::max(blocks.front().age, 0.0));
    const Date soundStart = soundEnd - secondsToDuration(static_cast<double>(frames) / io.sampleRate);
    HandOverCut cut;
    std::uint64_t replaced = 0;
    {
        std::lock_guard guard(stateLock_);
        // The lock was free since the first check, so the build numbers are looked at again.
        // Taking over and measuring the cut share one lock, so no other change of build can come
        // between them.
        if (io.build == pendingBuild_) {
            replaced = takeOver(io.build);  // its first hand-over: from here on its sound goes on
        }
        if (io.build != activeBuild_) {
            return;  // replaced meanwhile
        }
        // What the capture before recorded already (it ran on until this one took over) is left
        // out, not heard twice; the time between the two is silence.
        cut = cutAtHandOver(soundStart, static_cast<std::size_t>(frames), io.sampleRate);
        // All of this block was recorded before: nothing is delivered, but the callback time still
        // moves on.
        if (cut.overlap == static_cast<std::size_t>(frames)) {
            lastCallbackTime_ = now;
        } else {
            noteSoundEnd(soundEnd, static_cast<std::size_t>(frames) - cut.overlap, io.sampleRate);
        }
    }
    if (replaced != 0) {
        // The capture it replaced is done (what it still holds was handed on by this one).
        std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
        // Queued without waiting, and ahead of the return below, so the old capture is retired
        // even when the first block of the new one is left out entirely.
        environment_.controlQueue->async([weak, replaced] {
            if (auto self = weak.lock()) {
                self->retireReplaced(replaced);
            }
        });
    }
    if (cut.overlap == static_cast<std::size_t>(frames)) {
        return;
    }
    // Declared outside the branch because `blocks` may view it until the end of the method.
    std::vector<AudioBlock> rest;
    if (cut.overlap > 0) {
        for (AudioBlock block : blocks) {
            if (block.samples != nullptr) {
                // Samples are interleaved: leaving out 120 frames of a stereo block moves the
                // pointer by 240 floats and turns 480 frames into 360.
                block.samples += cut.overlap * static_cast<std::size_t>(std::max(block.channels, 1));
            }
            block.frames = std::max(block.frames - static_cast<int>(cut.overlap), 0);
            rest.push_back(block);
        }
        blocks = rest;
        frames -= static_cast<int>(cut.overlap);
    }
    const auto count = static_cast<std::size_t>(frames);
    // Silence goes out before this block's sound, so the streams stay in time. It is counted in
    // target-rate samples and `leftOut` in device-rate frames, hence the two divisors: 4800 at
    // 48000 Hz is 0.100 s.
    if (cut.silence > 0) {
        log_(fmt::format("rebuild gap: {:.3f} s handed on as silence", static_cast<double>(cut.silence) / targetSampleRate));
        deliverSilence(io, cut.silence);
    } else if (cut.leftOut) {
        log_(fmt::format("rebuild gap: none, {:.3f} s the capture before recorded left out",
                         static_cast<double>(*cut.leftOut) / io.sampleRate));
    }
    const int micChannels = io.micChannelCount;
    if (micChannels > 0) {
        // The microphone's block comes first; without samples it is missing for now.
        if (const auto change = microphonePresence_.observe(blocks.front().samples != nullptr, count);
            change && onMicrophoneMissingChanged) {
            onMicrophoneMissingChanged(*change);
        }
    }
    // The buffers are reused and the loop below adds to them, so the last block's samples must go
    // first.
    std::fill_n(io.micMixBuffer.begin(), count, 0.0f);
    std::fill_n(io.sysMixBuffer.begin(), count, 0.0f);

    bool hadSound = false;
    int base = 0;
    // `base` numbers the channels across blocks: with two microphone channels the first block
    // covers 0 and 1, and the tap's starts at 2 and goes to the system mix. A block without
    // samples still moves `base` on, or the tap would land in the microphone's mix.
    for (const AudioBlock& block : blocks) {
        const int channels = std::max(block.channels, 1);
        if (block.samples != nullptr) {
            // A block shorter than the first adds nothing to the remaining frames.
            const int n = std::min(block.frames, frames);
            for (int k = 0; k < channels; ++k) {
                float* target = (base + k) < micChannels ? io.micMixBuffer.data() : io.sysMixBuffer.data();
                for (int i = 0; i < n; ++i) {
                    const float sample = block.samples[static_cast<std::size_t>(i * channels + k)];
                    target[i] += sample;
                    hadSound = hadSound || sample != 0.0f;
                }
            }
        }
        base += channels;
    }

    if (micChannels > 0) {
        // Turns the sum into an average: 0.5 and 0.3 on two channels become 0.4, so the level does
        // not grow with the channel count.
        const float scale = 1.0f / static_cast<float>(micChannels);
        for (std::size_t i = 0; i < count; ++i) {
            io.micMixBuffer[i] *= scale;
        }
    }
    const int systemChannels = io.totalChannelCount - micChannels;
    float peak = 0;
    if (systemChannels > 0) {
        const float scale = 1.0f / static_cast<float>(systemChannels);
        for (std::size_t i = 0; i < count; ++i) {
            io.sysMixBuffer[i] *= scale;
            peak = std::max(peak, std::abs(io.sysMixBuffer[i]));
        }
    }

    bool recovered = false;
    {
        std::lock_guard guard(stateLock_);
        lastCallbackTime_ = now;
        if (hadSound) {
            lastNonZeroTime_ = now;
        }
        // Delivering at all is what a stalled capture does not: silence counts.
        if (!deliveredSinceBuild_) {
            deliveredSinceBuild_ = true;
            recovered = true;
        }
        ++callbackCount_;
        maxSystemPeakSinceLog_ = std::max(maxSystemPeakSinceLog_, peak);
    }
    // Called after the lock is released, so it is free to take `stateLock_` itself.
    if (recovered) {
        markRecovered();
    }

    const std::span<float> micMix(io.micMixBuffer.data(), count);
    const std::span<float> sysMix(io.sysMixBuffer.data(), count);
    if (io.needsResample) {
        // The system sound goes out before the microphone's, as in the unconverted path below, and
        // each only when its conversion gave samples.
        if (systemChannels > 0) {
            if (auto out = resample(sysMix, io.sysConverter.get(), io.sysOutBuffer); !out.empty() && onSystemBuffer) {
                onSystemBuffer(out);
            }
        }
        auto out = resample(micMix, io.micConverter.get(), io.micOutBuffer);
        if (out.empty()) {
            return;
        }
        if (onMicBuffer) {
            onMicBuffer(out);
        }
        return;
    }
    if (systemChannels > 0 && onSystemBuffer) {
        onSystemBuffer(sysMix);
    }
    // With no microphone channels this still hands on a buffer of zeros, so the microphone stream
    // keeps pace with the system one.
    if (onMicBuffer) {
        onMicBuffer(micMix);
    }
}

// The returned span points into `out` and holds only until the next conversion into it. An empty
// one means there is nothing to deliver: no usable converter, a failed conversion or no output.
std::span<float> AggregateCaptureEngine::resample(std::span<const float> mix, MonoResampler* converter,
                                                  std::vector<float>& out) {
    if (converter == nullptr || !converter->isValid()) {
        return {};
    }
    if (!converter->convert(mix, out)) {
        return {};
    }
    return std::span<float>(out.data(), out.size());
}

// Can be called when nothing is running, since the deadline and the capture are checked first. The
// build numbers go to 0 at the end, and from then on `handleIO` turns every block away until a new
// build is made active or pending.
void AggregateCaptureEngine::teardown() {
    removeDeviceChangeListeners();
    if (handOverDeadline_) {
        handOverDeadline_->cancel();
        handOverDeadline_.reset();
    }
    stopOutgoing();
    if (capture_) {
        capture_->stop();  // no callback runs after this
        capture_.reset();
    }
    {
        std::lock_guard guard(stateLock_);
        activeBuild_ = 0;
        pendingBuild_ = 0;
        isRunning_ = false;
    }
    log_("aggregate capture stopped");
}

}  // namespace kavrel
