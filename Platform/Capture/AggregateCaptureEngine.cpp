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
    return std::shared_ptr<AggregateCaptureEngine>(
        new AggregateCaptureEngine(std::move(preferredMicrophoneUID), std::move(log), std::move(environment)));
}

AggregateCaptureEngine::AggregateCaptureEngine(std::optional<std::string> preferredMicrophoneUID,
                                               std::function<void(const std::string&)> log, Environment environment)
    : preferredMicrophoneUID_(std::move(preferredMicrophoneUID)),
      log_(std::move(log)),
      environment_(std::move(environment)) {}

AggregateCaptureEngine::~AggregateCaptureEngine() {
    // No queued work can run any more (it holds the engine weakly), so tear down right here.
    for (auto* timer : {&watchdog_, &diagnosticTimer_, &pendingRebuild_, &handOverDeadline_}) {
        if (*timer) {
            (*timer)->cancel();
        }
    }
    teardown();
}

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
    environment_.controlQueue->sync([&] {
        status.shouldBeRunning = shouldBeRunning_;
        status.isRebuilding = isRebuilding_;
        status.hasGivenUp = hasGivenUp_;
        status.rebuildAttempts = rebuildAttempts_;
        status.sampleRate = aggregateSampleRate_;
        status.needsResample = needsResample_;
        status.microphoneUID = microphoneUID_;
        std::lock_guard guard(stateLock_);
        status.micChannelCount = micChannelCount_;
        status.totalChannelCount = totalChannelCount_;
        status.isRunning = isRunning_;
        status.callbackCount = callbackCount_;
        status.rawCallbackCount = rawCallbackCount_;
    });
    return status;
}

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

std::expected<void, AudioSystemError> AggregateCaptureEngine::buildAndStart() {
    AudioDevices devices(environment_.audio);
    // 1. The microphone: the preferred one when it exists, else the default input when that is
    //    a real one. None: the other programs' sound alone, the microphone missing.
    std::optional<AudioDeviceInfo> microphone;
    if (preferredMicrophoneUID_ && !preferredMicrophoneUID_->empty()) {
        microphone = devices.device(*preferredMicrophoneUID_, true);
    }
    if (!microphone) {
        const auto defaults = environment_.audio->defaults();
        if (!defaults) {
            return std::unexpected(AudioSystemError{0, "defaultInputDevice"});
        }
        for (auto& source : environment_.audio->sources()) {
            if (source.name == defaults->defaultSourceName && !source.monitorOfSink) {
                microphone = source;
            }
        }
    }
    // 2. It must have channels to record.
    if (microphone && microphone->channels < 1) {
        return std::unexpected(AudioSystemError{0, "microphone has no input channels"});
    }

    // 3. The capture: microphone and tap, delivered together on the input-output queue.
    CaptureRequest request;
    request.microphone = microphone ? microphone->name : std::string();
    request.microphoneMayBeMissing = !microphone;
    request.tap = SystemTapDescription{tapName, SystemTapDescription::Scope::allOtherPrograms, {}};
    request.sampleRate = static_cast<int>(targetSampleRate);
    // Mono is all the recorder uses of the system sound; the audio layer averages the output's
    // own channels into it.
    request.tapChannels = 1;
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    const std::uint64_t build = ++builds_;
    auto capture = environment_.audio->openCapture(request, environment_.ioQueue, [weak, build](std::span<const AudioBlock> blocks) {
        if (auto self = weak.lock()) {
            self->handleIO(blocks, build);
        }
    });
    // Where the rate stays, the capture a device change replaces records on until the new one
    // hands over its first sound; otherwise it ends now that the new one is open (or could not be).
    const double rate = capture && (*capture)->sampleRate() > 0 ? (*capture)->sampleRate() : targetSampleRate;
    const bool handOver = outgoing_ && capture && std::abs(rate - aggregateSampleRate_) <= 1.0;
    if (!handOver) {
        retireOutgoing();
    }
    if (!capture) {
        const AudioSystemError& error = capture.error();
        return std::unexpected(AudioSystemError{
            error.status, isTapFailure(error) ? "AudioHardwareCreateProcessTap (audio-capture permission?)"
                                              : "AudioHardwareCreateAggregateDevice"});
    }
    capture_ = std::move(*capture);
    captureBuild_ = build;
    microphoneUID_ = microphone ? microphone->name : std::string();
    if (!microphone) {
        log_("no microphone: only a monitor of an output is there — recording the system audio alone");
    }

    // 4. The layout and rate of what arrives.
    const int tapChannels = capture_->tapChannels();
    const int micChannels = capture_->microphoneChannels();
    const int totalChannels = std::max(micChannels, micChannels + tapChannels);
    if (!handOver) {
        aggregateSampleRate_ = rate;  // (at a hand-over the old capture's sound still uses it: the same)
    }
    log_(fmt::format("aggregate built: rate={}Hz total={}ch (mic={}, sys={}, tapFmt={}ch)",
                     static_cast<int>(rate), totalChannels, micChannels,
                     std::max(totalChannels - micChannels, 0), tapChannels > 0 ? tapChannels : 2));

    if (handOver) {
        // 5. It takes over at its first hand-over (the buffers stay as they are).
        {
            std::lock_guard guard(stateLock_);
            pendingBuild_ = build;
            pendingMicChannels_ = micChannels;
            pendingTotalChannels_ = totalChannels;
        }
        handOverDeadline_ = environment_.controlQueue->after(handOverTimeout, [weak, build] {
            if (auto self = weak.lock()) {
                self->finishHandOver(build, true);
            }
        });
    } else {
        // 5. Buffers, then the callback may use them.
        allocateBuffers();
        std::lock_guard guard(stateLock_);
        rawCallbackCount_ = 0;
        activate(build, micChannels, totalChannels);
    }
    registerDeviceChangeListeners();
    log_("aggregate capture started");
    return {};
}

void AggregateCaptureEngine::allocateBuffers() {
    micMixBuffer_.assign(maxFramesPerCallback, 0.0f);
    sysMixBuffer_.assign(maxFramesPerCallback, 0.0f);
    needsResample_ = std::abs(aggregateSampleRate_ - targetSampleRate) > 1.0;
    if (needsResample_) {
        const auto rate = static_cast<int>(std::lround(aggregateSampleRate_));
        micConverter_ = std::make_unique<MonoResampler>(rate, static_cast<int>(targetSampleRate));
        sysConverter_ = std::make_unique<MonoResampler>(rate, static_cast<int>(targetSampleRate));
        const auto capacity = static_cast<std::size_t>(targetSampleRate / aggregateSampleRate_ * maxFramesPerCallback + 1024);
        micOutBuffer_.reserve(capacity);
        sysOutBuffer_.reserve(capacity);
    } else {
        micConverter_.reset();
        sysConverter_.reset();
        micOutBuffer_.clear();
        sysOutBuffer_.clear();
    }
}

void AggregateCaptureEngine::handleIO(std::span<const AudioBlock> blocks, std::uint64_t build) {
    if (blocks.empty()) {
        return;
    }
    int frames = blocks.front().frames;
    if (frames < 1 || frames > maxFramesPerCallback) {
        return;
    }
    bool handOverDue = false;
    int micChannels = 0;
    int totalChannels = 0;
    {
        std::lock_guard guard(stateLock_);
        ++rawCallbackCount_;
        if (build == pendingBuild_ && build != 0 && !handOverDue_) {
            // The new capture's first sound: the old one is done. What this one handed over
            // until it takes over, the old one recorded too.
            handOverDue_ = true;
            handOverDue = true;
        }
        if (!ioReady_ || build != activeBuild_) {
            if (handOverDue) {
                environment_.controlQueue->async([weak = weak_from_this(), build] {
                    if (auto self = weak.lock()) {
                        self->finishHandOver(build, false);
                    }
                });
            }
            return;
        }
        micChannels = micChannelCount_;
        totalChannels = totalChannelCount_;
    }
    // When this block's sound was recorded, on the engine's clock.
    const Date now = environment_.clock->now();
    const Date soundEnd = now - secondsToDuration(std::max(blocks.front().age, 0.0));
    const Date soundStart = soundEnd - secondsToDuration(static_cast<double>(frames) / aggregateSampleRate_);
    HandOverCut cut;
    {
        std::lock_guard guard(stateLock_);
        cut = cutAtHandOver(soundStart, static_cast<std::size_t>(frames));
        if (cut.overlap == static_cast<std::size_t>(frames)) {
            lastCallbackTime_ = now;
            return;
        }
        noteSoundEnd(soundEnd, static_cast<std::size_t>(frames) - cut.overlap);
    }
    std::vector<AudioBlock> rest;
    if (cut.overlap > 0) {
        for (AudioBlock block : blocks) {
            if (block.samples != nullptr) {
                block.samples += cut.overlap * static_cast<std::size_t>(std::max(block.channels, 1));
            }
            block.frames = std::max(block.frames - static_cast<int>(cut.overlap), 0);
            rest.push_back(block);
        }
        blocks = rest;
        frames -= static_cast<int>(cut.overlap);
    }
    const auto count = static_cast<std::size_t>(frames);
    if (cut.silence > 0) {
        log_(fmt::format("rebuild gap: {:.3f} s handed on as silence", static_cast<double>(cut.silence) / targetSampleRate));
        deliverSilence(cut.silence);
    } else if (cut.leftOut) {
        log_(fmt::format("rebuild gap: none, {:.3f} s the capture before recorded left out",
                         static_cast<double>(*cut.leftOut) / aggregateSampleRate_));
    }
    if (micChannels > 0) {
        // The microphone's block comes first; without samples it is missing for now.
        if (const auto change = microphonePresence_.observe(blocks.front().samples != nullptr, count);
            change && onMicrophoneMissingChanged) {
            onMicrophoneMissingChanged(*change);
        }
    }
    std::fill_n(micMixBuffer_.begin(), count, 0.0f);
    std::fill_n(sysMixBuffer_.begin(), count, 0.0f);

    bool hadSound = false;
    int base = 0;
    for (const AudioBlock& block : blocks) {
        const int channels = std::max(block.channels, 1);
        if (block.samples != nullptr) {
            const int n = std::min(block.frames, frames);
            for (int k = 0; k < channels; ++k) {
                float* target = (base + k) < micChannels ? micMixBuffer_.data() : sysMixBuffer_.data();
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
        const float scale = 1.0f / static_cast<float>(micChannels);
        for (std::size_t i = 0; i < count; ++i) {
            micMixBuffer_[i] *= scale;
        }
    }
    const int systemChannels = totalChannels - micChannels;
    float peak = 0;
    if (systemChannels > 0) {
        const float scale = 1.0f / static_cast<float>(systemChannels);
        for (std::size_t i = 0; i < count; ++i) {
            sysMixBuffer_[i] *= scale;
            peak = std::max(peak, std::abs(sysMixBuffer_[i]));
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
    if (recovered) {
        markRecovered();
    }

    const std::span<float> micMix(micMixBuffer_.data(), count);
    const std::span<float> sysMix(sysMixBuffer_.data(), count);
    if (needsResample_) {
        if (systemChannels > 0) {
            if (auto out = resample(sysMix, sysConverter_.get(), sysOutBuffer_); !out.empty() && onSystemBuffer) {
                onSystemBuffer(out);
            }
        }
        auto out = resample(micMix, micConverter_.get(), micOutBuffer_);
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
    if (onMicBuffer) {
        onMicBuffer(micMix);
    }
}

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

void AggregateCaptureEngine::teardown() {
    removeDeviceChangeListeners();
    if (outgoing_) {
        outgoing_->stop();
        outgoing_.reset();
    }
    if (capture_) {
        capture_->stop();  // no callback runs after this
        capture_.reset();
    }
    {
        std::lock_guard guard(stateLock_);
        ioReady_ = false;
        isRunning_ = false;
        pendingBuild_ = 0;
        handOverDue_ = false;
    }
    micMixBuffer_.clear();
    sysMixBuffer_.clear();
    micOutBuffer_.clear();
    sysOutBuffer_.clear();
    micConverter_.reset();
    sysConverter_.reset();
    log_("aggregate capture stopped");
}

void AggregateCaptureEngine::startDiagnosticLogger() {
    if (diagnosticTimer_) {
        diagnosticTimer_->cancel();
    }
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    diagnosticTimer_ = environment_.controlQueue->every(5, 5, [weak] {
        if (auto self = weak.lock()) {
            self->diagnosticTick();
        }
    });
}

void AggregateCaptureEngine::diagnosticTick() {
    int callbacks = 0;
    int raw = 0;
    Date lastNonZero;
    float peak = 0;
    {
        std::lock_guard guard(stateLock_);
        callbacks = callbackCount_;
        raw = rawCallbackCount_;
        lastNonZero = lastNonZeroTime_;
        peak = maxSystemPeakSinceLog_;
        maxSystemPeakSinceLog_ = 0;
    }
    const auto quiet = static_cast<long long>(secondsBetween(lastNonZero, environment_.clock->now()));
    log_(fmt::format("aggregate alive: {} callbacks (raw={}), rate={}Hz, quiet={}s, sysPeak={:.4f}", callbacks, raw,
                     static_cast<int>(aggregateSampleRate_), quiet, peak));
}

}  // namespace kavrel
