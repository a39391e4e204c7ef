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
    for (auto* timer : {&watchdog_, &diagnosticTimer_, &pendingRebuild_}) {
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
        for (auto* timer : {&watchdog_, &diagnosticTimer_, &pendingRebuild_}) {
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
    // The capture a device change replaces ends now that the new one is open (or could not be).
    retireOutgoing();
    if (!capture) {
        const AudioSystemError& error = capture.error();
        return std::unexpected(AudioSystemError{
            error.status, isTapFailure(error) ? "AudioHardwareCreateProcessTap (audio-capture permission?)"
                                              : "AudioHardwareCreateAggregateDevice"});
    }
    capture_ = std::move(*capture);
    microphoneUID_ = microphone ? microphone->name : std::string();
    if (!microphone) {
        log_("no microphone: only a monitor of an output is there — recording the system audio alone");
    }

    // 4. The layout and rate of what arrives.
    const int tapChannels = capture_->tapChannels();
    micChannelCount_ = capture_->microphoneChannels();
    totalChannelCount_ = std::max(micChannelCount_, micChannelCount_ + tapChannels);
    aggregateSampleRate_ = capture_->sampleRate() > 0 ? capture_->sampleRate() : targetSampleRate;
    log_(fmt::format("aggregate built: rate={}Hz total={}ch (mic={}, sys={}, tapFmt={}ch)",
                     static_cast<int>(aggregateSampleRate_), totalChannelCount_, micChannelCount_,
                     std::max(totalChannelCount_ - micChannelCount_, 0), tapChannels > 0 ? tapChannels : 2));

    // 5. Buffers, then the callback may use them.
    allocateBuffers();
    {
        std::lock_guard guard(stateLock_);
        ioReady_ = true;
        activeBuild_ = build;
        isRunning_ = true;
        const Date now = environment_.clock->now();
        startedAt_ = now;
        lastCallbackTime_ = now;
        lastNonZeroTime_ = now;
        callbackCount_ = 0;
        rawCallbackCount_ = 0;
        deliveredSinceBuild_ = false;
        firstFrameEstimates_.clear();
        framesSinceBuild_ = 0;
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
    {
        std::lock_guard guard(stateLock_);
        ++rawCallbackCount_;
        if (!ioReady_ || build != activeBuild_) {
            return;
        }
    }
    if (blocks.empty()) {
        return;
    }
    int frames = blocks.front().frames;
    if (frames < 1 || frames > maxFramesPerCallback) {
        return;
    }
    // When this block's sound was recorded, on the engine's clock.
    const Date now = environment_.clock->now();
    const Date soundEnd = now - secondsToDuration(std::max(blocks.front().age, 0.0));
    Date soundStart = soundEnd - secondsToDuration(static_cast<double>(frames) / aggregateSampleRate_);
    // What the capture a device change replaced recorded already (it ran on until this one was
    // open) is left out, not heard twice.
    long overlap = 0;
    {
        std::lock_guard guard(stateLock_);
        if (gapStartedAt_ && soundStart < *gapStartedAt_ &&
            secondsBetween(soundStart, *gapStartedAt_) <= maxOverlapSeconds) {
            overlap = std::lround(secondsBetween(soundStart, *gapStartedAt_) * aggregateSampleRate_);
            if (overlap >= frames) {
                lastCallbackTime_ = now;
                leftOutFrames_ += static_cast<std::uint64_t>(frames);
                return;
            }
            leftOutFrames_ += static_cast<std::uint64_t>(overlap);
        }
    }
    std::vector<AudioBlock> rest;
    if (overlap > 0) {
        for (AudioBlock block : blocks) {
            if (block.samples != nullptr) {
                block.samples += static_cast<std::size_t>(overlap) * static_cast<std::size_t>(std::max(block.channels, 1));
            }
            block.frames = std::max(block.frames - static_cast<int>(overlap), 0);
            rest.push_back(block);
        }
        blocks = rest;
        frames -= static_cast<int>(overlap);
        soundStart = soundEnd - secondsToDuration(static_cast<double>(frames) / aggregateSampleRate_);
    }
    const auto count = static_cast<std::size_t>(frames);
    std::size_t silence = 0;
    std::optional<std::uint64_t> leftOut;  // set at a rebuilt capture's first hand-over
    {
        std::lock_guard guard(stateLock_);
        if (gapStartedAt_) {
            // A rebuild's time, to this capture's first sound: nothing could be heard, and the
            // recording keeps its length. (Clamped both ways: the clock may have jumped.)
            const double gap = std::clamp(secondsBetween(*gapStartedAt_, soundStart), 0.0, maxRebuildGap);
            silence = static_cast<std::size_t>(std::lround(gap * targetSampleRate));
            gapStartedAt_.reset();
            leftOut = std::exchange(leftOutFrames_, 0);
        }
        // The capture's frames follow each other: each block tells where its first one lies, and
        // a block that came late puts it later than it was.
        framesSinceBuild_ += count;
        const Date firstFrame = soundEnd - secondsToDuration(static_cast<double>(framesSinceBuild_) / aggregateSampleRate_);
        while (!firstFrameEstimates_.empty() && firstFrameEstimates_.back().firstFrame >= firstFrame) {
            firstFrameEstimates_.pop_back();
        }
        firstFrameEstimates_.push_back({soundEnd, firstFrame});
        while (firstFrameEstimates_.front().blockEnd < soundEnd - secondsToDuration(endWindowSeconds)) {
            firstFrameEstimates_.pop_front();
        }
        lastSoundEnd_ = firstFrameEstimates_.front().firstFrame +
                        secondsToDuration(static_cast<double>(framesSinceBuild_) / aggregateSampleRate_);
    }
    if (silence > 0) {
        log_(fmt::format("rebuild gap: {:.3f} s handed on as silence", static_cast<double>(silence) / targetSampleRate));
        deliverSilence(silence);
    } else if (leftOut) {
        log_(fmt::format("rebuild gap: none, {:.3f} s the capture before recorded left out",
                         static_cast<double>(*leftOut) / aggregateSampleRate_));
    }
    if (micChannelCount_ > 0) {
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
                float* target = (base + k) < micChannelCount_ ? micMixBuffer_.data() : sysMixBuffer_.data();
                for (int i = 0; i < n; ++i) {
                    const float sample = block.samples[static_cast<std::size_t>(i * channels + k)];
                    target[i] += sample;
                    hadSound = hadSound || sample != 0.0f;
                }
            }
        }
        base += channels;
    }

    if (micChannelCount_ > 0) {
        const float scale = 1.0f / static_cast<float>(micChannelCount_);
        for (std::size_t i = 0; i < count; ++i) {
            micMixBuffer_[i] *= scale;
        }
    }
    const int systemChannels = totalChannelCount_ - micChannelCount_;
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

void AggregateCaptureEngine::deliverSilence(std::size_t frames) {
    // At 48 kHz already, through the mix buffers (the receivers may write into what they get).
    for (std::size_t left = frames; left > 0;) {
        const std::size_t count = std::min<std::size_t>(left, maxFramesPerCallback);
        std::fill_n(micMixBuffer_.begin(), count, 0.0f);
        std::fill_n(sysMixBuffer_.begin(), count, 0.0f);
        if (onSystemBuffer) {
            onSystemBuffer(std::span<float>(sysMixBuffer_.data(), count));
        }
        if (onMicBuffer) {
            onMicBuffer(std::span<float>(micMixBuffer_.data(), count));
        }
        left -= count;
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

void AggregateCaptureEngine::retireOutgoing() {
    if (!outgoing_) {
        return;
    }
    outgoing_->stop();  // hands on what it still held; no callback runs after this
    outgoing_.reset();
    std::lock_guard guard(stateLock_);
    ioReady_ = false;
    isRunning_ = false;
    if (!gapStartedAt_) {
        gapStartedAt_ = lastSoundEnd_;
    }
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
    }
    micMixBuffer_.clear();
    sysMixBuffer_.clear();
    micOutBuffer_.clear();
    sysOutBuffer_.clear();
    micConverter_.reset();
    sysConverter_.reset();
    log_("aggregate capture stopped");
}

void AggregateCaptureEngine::startWatchdog() {
    if (watchdog_) {
        watchdog_->cancel();
    }
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    watchdog_ = environment_.controlQueue->every(5, 3, [weak] {
        if (auto self = weak.lock()) {
            self->watchdogTick();
        }
    });
}

void AggregateCaptureEngine::watchdogTick() {
    if (!shouldBeRunning_ || isRebuilding_ || hasGivenUp_) {
        return;
    }
    const Date now = environment_.clock->now();
    bool running = false;
    Date lastCallback;
    Date startedAt;
    {
        std::lock_guard guard(stateLock_);
        running = isRunning_;
        lastCallback = lastCallbackTime_;
        startedAt = startedAt_;
    }
    if (!running || secondsBetween(startedAt, now) <= startupGrace) {
        return;
    }
    if (secondsBetween(lastCallback, now) > stallThreshold) {
        rebuild("io stalled");
    }
}

void AggregateCaptureEngine::rebuild(const std::string& reason, bool backOff) {
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    environment_.controlQueue->async([weak, reason, backOff] {
        auto self = weak.lock();
        if (!self || !self->shouldBeRunning_ || self->isRebuilding_ || self->hasGivenUp_) {
            return;
        }
        self->isRebuilding_ = true;
        const int attempt = ++self->rebuildAttempts_;
        if (attempt > maxRebuildAttempts) {
            self->isRebuilding_ = false;
            self->markGivenUp(reason);
            return;
        }
        self->log_(fmt::format("aggregate rebuild ({}) — attempt {}/{}", reason, attempt, maxRebuildAttempts));
        if (!backOff && self->capture_) {
            // A device change: the capture records on until the new one is open.
            self->removeDeviceChangeListeners();
            self->outgoing_ = std::move(self->capture_);
        } else {
            self->teardown();  // hands on what the capture still held
            // From the end of the last sound on, until the next capture's first sound. A rebuild
            // that brought no sound keeps the moment the sound ended before it.
            std::lock_guard guard(self->stateLock_);
            if (!self->gapStartedAt_) {
                self->gapStartedAt_ = self->lastSoundEnd_;
            }
        }
        const double delay = backOff ? std::min(std::pow(2.0, attempt - 1), 8.0) : deviceChangeDelay;
        self->pendingRebuild_ = self->environment_.controlQueue->after(delay, [weak] {
            auto engine = weak.lock();
            if (!engine) {
                return;
            }
            if (engine->shouldBeRunning_) {
                if (auto built = engine->buildAndStart()) {
                    engine->log_("aggregate rebuilt — waiting for buffers");
                } else {
                    engine->log_("aggregate rebuild failed: " + built.error().describe());
                }
            }
            engine->retireOutgoing();  // also when nothing was built
            engine->isRebuilding_ = false;
        });
    });
}

void AggregateCaptureEngine::markGivenUp(const std::string& reason) {
    if (hasGivenUp_) {
        return;
    }
    hasGivenUp_ = true;
    log_(fmt::format("aggregate engine gave up after {} attempts ({}) — audio device unavailable", maxRebuildAttempts,
                     reason));
    notifyInterruption(true);
}

void AggregateCaptureEngine::markRecovered() {
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    environment_.controlQueue->async([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        const bool hadGivenUp = self->hasGivenUp_;
        self->rebuildAttempts_ = 0;
        self->hasGivenUp_ = false;
        if (hadGivenUp) {
            self->log_("aggregate audio flowing again — clearing interruption state");
            self->notifyInterruption(false);
        }
    });
}

void AggregateCaptureEngine::notifyInterruption(bool interrupted) {
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    environment_.controlQueue->async([weak, interrupted] {
        if (auto self = weak.lock(); self && self->onInterruptionStateChanged) {
            self->onInterruptionStateChanged(interrupted);
        }
    });
}

void AggregateCaptureEngine::registerDeviceChangeListeners() {
    removeDeviceChangeListeners();
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    deviceListeners_ = environment_.audio->subscribe(environment_.ioQueue, [weak](AudioSystemEvent event) {
        if (event != AudioSystemEvent::defaultInputChanged && event != AudioSystemEvent::defaultOutputChanged) {
            return;
        }
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->environment_.controlQueue->async([weak] {
            if (auto engine = weak.lock()) {
                engine->hasGivenUp_ = false;
                engine->rebuildAttempts_ = 0;
            }
        });
        self->rebuild("default device changed", false);
    });
}

void AggregateCaptureEngine::removeDeviceChangeListeners() { deviceListeners_.reset(); }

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
