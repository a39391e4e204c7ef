#include "Platform/Audio/PulseCapture.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace kavrel {

namespace {
constexpr std::uint64_t monitorKey = ~std::uint64_t{0};
constexpr std::size_t maxFramesPerBlock = 8192;
// The server hands sound over in fragments this long: every wake-up costs more than the sound
// it carries, so fewer, larger reads keep a capture cheap. Blocks are cut smaller for delivery.
constexpr double readSeconds = 0.1;
// The tap's streams waiting to be aligned with the microphone come in short fragments, so that
// a late one leaves the alignment buffer short by little.
constexpr double alignedReadSeconds = 0.02;
constexpr double alignmentTargetSeconds = 0.05;
constexpr double alignmentMaxSeconds = 1.0;
}  // namespace

/// What the loop's thread fills and the caller's queue hands out; lives as long as a pending
/// hand-over may still look at it.
struct PulseCapture::Delivery : std::enable_shared_from_this<Delivery> {
    /// A stretch of the microphone's pending frames, recorded or missing.
    struct Span {
        std::size_t frames = 0;
        bool recorded = true;
    };

    Delivery(std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback, int sampleRate, std::size_t blockFrames,
             bool hasMicrophone, int microphoneChannels, bool hasTap, int tapChannels)
        : queue(std::move(queue)),
          callback(std::move(callback)),
          sampleRate(sampleRate),
          blockFrames(std::clamp<std::size_t>(blockFrames, 1, maxFramesPerBlock)),
          hasMicrophone(hasMicrophone),
          microphoneChannels(microphoneChannels),
          hasTap(hasTap),
          tapChannels(tapChannels) {}

    AlignmentBuffer makeAlignment() const {
        return AlignmentBuffer(tapChannels, static_cast<std::size_t>(alignmentTargetSeconds * sampleRate),
                               static_cast<std::size_t>(alignmentMaxSeconds * sampleRate));
    }

    /// With `data` held: adds `frames` frames of every tap stream's aligned sound to `tapPending`.
    void pullTap(std::size_t frames) {
        const std::size_t start = tapPending.size();
        tapPending.resize(start + frames * static_cast<std::size_t>(tapChannels), 0.0f);
        for (auto& [key, buffer] : alignment) {
            buffer.pullAdding(tapPending.data() + start, frames);
        }
    }

    /// With `data` held: adds `frames` frames to the microphone's pending sound, recorded ones
    /// or (without `samples`) a missing stretch.
    void addMicrophone(const float* samples, std::size_t frames) {
        const auto count = frames * static_cast<std::size_t>(microphoneChannels);
        if (samples != nullptr) {
            microphonePending.insert(microphonePending.end(), samples, samples + count);
        } else {
            microphonePending.resize(microphonePending.size() + count, 0.0f);
        }
        const bool recorded = samples != nullptr;
        if (!microphoneSpans.empty() && microphoneSpans.back().recorded == recorded) {
            microphoneSpans.back().frames += frames;
        } else {
            microphoneSpans.push_back({frames, recorded});
        }
    }

    void post() {
        if (!queue) {
            drain();  // on the loop's thread, as the sound arrives: no hand-over, no other thread woken
            return;
        }
        if (drainPosted.exchange(true)) {
            return;
        }
        queue->async([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->drain();
            }
        });
    }

    void drain() {
        std::unique_lock handing(deliveryLock);
        if (stopped) {
            return;
        }
        drainPosted = false;
        {
            std::lock_guard guard(data);
            std::swap(microphonePending, microphoneWork);
            std::swap(microphoneSpans, microphoneSpansWork);
            std::swap(tapPending, tapWork);
        }
        const std::size_t frames = hasMicrophone ? microphoneWork.size() / static_cast<std::size_t>(microphoneChannels)
                                                 : tapWork.size() / static_cast<std::size_t>(tapChannels);
        deliveringThread = std::this_thread::get_id();
        std::size_t span = 0;
        std::size_t spanLeft = microphoneSpansWork.empty() ? frames : microphoneSpansWork.front().frames;
        for (std::size_t offset = 0; offset < frames && !stopped;) {
            // A block never straddles a recorded and a missing stretch of the microphone.
            while (hasMicrophone && spanLeft == 0 && span + 1 < microphoneSpansWork.size()) {
                spanLeft = microphoneSpansWork[++span].frames;
            }
            const std::size_t limit = hasMicrophone ? std::max<std::size_t>(spanLeft, 1) : frames - offset;
            const int count = static_cast<int>(std::min({blockFrames, frames - offset, limit}));
            AudioBlock blocks[2];
            int used = 0;
            if (hasMicrophone) {
                const bool recorded = span >= microphoneSpansWork.size() || microphoneSpansWork[span].recorded;
                blocks[used++] = {recorded ? microphoneWork.data() + offset * static_cast<std::size_t>(microphoneChannels)
                                           : nullptr,
                                  microphoneChannels, count};
            }
            if (hasTap && tapWork.size() >= (offset + static_cast<std::size_t>(count)) * static_cast<std::size_t>(tapChannels)) {
                blocks[used++] = {tapWork.data() + offset * static_cast<std::size_t>(tapChannels), tapChannels, count};
            }
            callback(std::span<const AudioBlock>(blocks, static_cast<std::size_t>(used)));
            offset += static_cast<std::size_t>(count);
            spanLeft -= std::min(spanLeft, static_cast<std::size_t>(count));
        }
        deliveringThread = std::thread::id{};
        microphoneWork.clear();
        microphoneSpansWork.clear();
        tapWork.clear();
    }

    void markStopped() {
        if (deliveringThread.load() == std::this_thread::get_id()) {
            stopped = true;  // from inside the callback: it finishes by itself
            return;
        }
        std::lock_guard handing(deliveryLock);
        stopped = true;
        callback = nullptr;
    }

    const std::shared_ptr<SerialQueue> queue;
    AudioCaptureCallback callback;
    const int sampleRate;
    const std::size_t blockFrames;
    const bool hasMicrophone;
    const int microphoneChannels;
    const bool hasTap;
    const int tapChannels;

    std::mutex data;
    std::vector<float> microphonePending;
    std::vector<Span> microphoneSpans;
    std::vector<float> tapPending;
    std::map<std::uint64_t, AlignmentBuffer> alignment;
    bool monitorIsContent = true;
    /// A microphone stream records and paces the delivery; otherwise (no microphone, or while it
    /// is missing until the sound of a new one arrives) the monitor does.
    bool microphonePaces = false;

    std::atomic<bool> drainPosted = false;
    std::mutex deliveryLock;
    std::atomic<bool> stopped = false;
    std::atomic<std::thread::id> deliveringThread{};
    std::vector<float> microphoneWork;
    std::vector<Span> microphoneSpansWork;
    std::vector<float> tapWork;
};

PulseCapture::PulseCapture(Environment environment, const CaptureRequest& request, int sampleRate,
                           int microphoneChannels, int tapChannels, std::shared_ptr<SerialQueue> queue,
                           AudioCaptureCallback callback)
    : AudioCapture(sampleRate, microphoneChannels, tapChannels),
      environment_(std::move(environment)),
      wantedMicrophone_(request.microphone.value_or("")),
      tap_(request.tap),
      blockSeconds_(request.blockSeconds > 0 ? request.blockSeconds : 0.02),
      delivery_(std::make_shared<Delivery>(std::move(queue), std::move(callback), sampleRate,
                                           static_cast<std::size_t>(std::lround(blockSeconds_ * sampleRate)),
                                           request.microphone.has_value(), microphoneChannels, request.tap.has_value(),
                                           tapChannels)) {}

std::expected<std::unique_ptr<PulseCapture>, AudioSystemError> PulseCapture::open(
    Environment environment, const CaptureRequest& request, const std::optional<AudioDeviceInfo>& microphone,
    const PulseSnapshot& snapshot, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) {
    if (!request.microphone && !request.tap) {
        return std::unexpected(AudioSystemError{PA_ERR_INVALID, "capture without microphone or tap"});
    }
    int microphoneChannels = 0;
    int sampleRate = request.sampleRate;
    if (request.microphone) {
        if (microphone && microphone->channels >= 1) {
            microphoneChannels = microphone->channels;
            if (sampleRate <= 0) {
                sampleRate = microphone->sampleRate;
            }
        } else if (request.microphoneMayBeMissing && request.tap) {
            microphoneChannels = 1;  // whatever input comes later is mixed to this
        } else {
            return std::unexpected(AudioSystemError{PA_ERR_NOENTITY, "microphone"});
        }
    }
    int tapChannels = 0;
    if (request.tap) {
        const AudioDeviceInfo* output = snapshot.sinkNamed(snapshot.defaults.defaultSinkName);
        if (output == nullptr || output->monitorSourceName.empty()) {
            return std::unexpected(AudioSystemError{PA_ERR_NOENTITY, "system audio tap: no default output"});
        }
        tapChannels = request.tapChannels > 0 ? request.tapChannels : std::max(output->channels, 1);
        if (sampleRate <= 0) {
            sampleRate = output->sampleRate;
        }
    }
    if (sampleRate <= 0) {
        sampleRate = 48000;
    }
    std::unique_ptr<PulseCapture> capture(new PulseCapture(std::move(environment), request, sampleRate,
                                                           microphoneChannels, tapChannels, std::move(queue),
                                                           std::move(callback)));
    if (request.microphone && microphone) {
        if (auto opened = capture->openMicrophone(*microphone, true); !opened) {
            capture->closeStreams();
            return std::unexpected(opened.error());
        }
        std::lock_guard guard(capture->delivery_->data);
        capture->delivery_->microphonePaces = true;
    }
    capture->reconcileTap(snapshot);
    if (request.tap) {
        PulseRecordStream* monitor = capture->monitorStream_.get();
        const bool settled = monitor == nullptr || capture->environment_.connection->waitUntil([monitor] {
            return monitor->isReady() || monitor->hasFailed();
        });
        if (!settled || (capture->needsMonitor_ && (monitor == nullptr || monitor->hasFailed()))) {
            const int error = capture->environment_.connection->lastError();
            capture->closeStreams();
            return std::unexpected(AudioSystemError{error, "system audio tap"});
        }
    }
    return capture;
}

std::expected<void, AudioSystemError> PulseCapture::openMicrophone(const AudioDeviceInfo& source, bool waitUntilReady) {
    PulseRecordStream::Options options;
    options.name = "Kavrey microphone";
    options.device = source.name;
    options.sampleRate = sampleRate();
    options.channels = microphoneChannels();
    options.deviceChannels = source.channels;
    options.channelMap = source.channelMap;
    options.fragmentSeconds = std::max(readSeconds, blockSeconds_);
    // Never moved by the server: when this source goes, the server would move the stream to its
    // new default input, which may be a monitor of an output.
    options.dontMove = true;
    auto stream = PulseRecordStream::open(
        *environment_.connection, options,
        [this](const float* samples, std::size_t frames) { onMicrophone(samples, frames); }, waitUntilReady);
    if (!stream) {
        return std::unexpected(stream.error());
    }
    microphoneStream_ = std::move(*stream);
    return {};
}

PulseCapture::~PulseCapture() { stop(); }

void PulseCapture::stop() {
    {
        PulseConnection::Locked locked(*environment_.connection);
        if (!stopped_) {
            stopped_ = true;
            closeStreams();
            if (environment_.forget) {
                environment_.forget(this);
            }
        }
    }
    delivery_->markStopped();
}

void PulseCapture::closeStreams() {
    microphoneStream_.reset();
    monitorStream_.reset();
    playbackStreams_.clear();
}

void PulseCapture::reconcile(const PulseSnapshot& snapshot) {
    if (stopped_) {
        return;
    }
    reconcileMicrophone(snapshot);
    reconcileTap(snapshot);
}

void PulseCapture::reconcileMicrophone(const PulseSnapshot& snapshot) {
    if (!delivery_->hasMicrophone || (microphoneStream_ && !microphoneStream_->hasFailed())) {
        return;
    }
    if (microphoneStream_) {
        // Its source went away: the monitor paces the capture until an input is back. What the
        // monitor's alignment buffer holds follows at once, with the microphone missing.
        microphoneStream_.reset();
        std::lock_guard guard(delivery_->data);
        delivery_->microphonePaces = false;
        if (auto it = delivery_->alignment.find(monitorKey); it != delivery_->alignment.end()) {
            const std::size_t frames = it->second.bufferedFrames();
            delivery_->addMicrophone(nullptr, frames);
            delivery_->pullTap(frames);
            delivery_->alignment.erase(it);
        }
    }
    // The same source when it is back, else the default input when it is a real one.
    const AudioDeviceInfo* source = wantedMicrophone_.empty() ? nullptr : snapshot.microphoneNamed(wantedMicrophone_);
    if (source == nullptr) {
        source = snapshot.microphoneNamed(snapshot.defaults.defaultSourceName);
    }
    if (source != nullptr) {
        (void)openMicrophone(*source, false);  // on failure the next change tries again
    }
}

void PulseCapture::reconcileTap(const PulseSnapshot& snapshot) {
    bool microphonePaces = false;
    {
        std::lock_guard guard(delivery_->data);
        microphonePaces = delivery_->hasMicrophone && delivery_->microphonePaces;
    }
    if (!tap_ && (!delivery_->hasMicrophone || microphonePaces)) {
        monitorStream_.reset();  // no tap, and no need of a clock
        return;
    }
    const AudioDeviceInfo* output = snapshot.sinkNamed(snapshot.defaults.defaultSinkName);
    const auto isOwn = [this](const PlaybackStreamInfo& stream) {
        return stream.processId && *stream.processId == environment_.ownProcessId;
    };
    bool monitorIsContent = false;
    std::map<std::uint32_t, std::uint32_t> wanted;  // playback stream -> its sink
    if (tap_ && tap_->scope == SystemTapDescription::Scope::allOtherPrograms) {
        const bool ownPlaysThere = output != nullptr && std::any_of(snapshot.playbackStreams.begin(),
                                                                    snapshot.playbackStreams.end(),
                                                                    [&](const PlaybackStreamInfo& stream) {
                                                                        return stream.sinkIndex == output->index &&
                                                                               isOwn(stream);
                                                                    });
        monitorIsContent = output != nullptr && !ownPlaysThere;
        if (output != nullptr && ownPlaysThere) {
            for (const auto& stream : snapshot.playbackStreams) {
                if (stream.sinkIndex == output->index && !isOwn(stream)) {
                    wanted.emplace(stream.index, stream.sinkIndex);
                }
            }
        }
    } else if (tap_) {
        for (const auto& stream : snapshot.playbackStreams) {
            if (!isOwn(stream) && tap_->includes && tap_->includes(stream)) {
                wanted.emplace(stream.index, stream.sinkIndex);
            }
        }
    }

    // Without a microphone that records, the default output's monitor paces the capture, even
    // when it is not what the tap records.
    const bool needMonitor = output != nullptr && (!microphonePaces || monitorIsContent);
    needsMonitor_ = !microphonePaces || monitorIsContent;
    const std::string monitorDevice = output != nullptr ? output->monitorSourceName : "";
    // Waiting to be aligned with the microphone, the tap's streams come in short fragments.
    const double tapReadSeconds = std::max(delivery_->hasMicrophone ? alignedReadSeconds : readSeconds, blockSeconds_);
    if (!needMonitor || (monitorStream_ && (monitorStream_->hasFailed() || monitorStream_->options().device != monitorDevice))) {
        monitorStream_.reset();
        std::lock_guard guard(delivery_->data);
        delivery_->alignment.erase(monitorKey);
    }
    if (needMonitor && !monitorStream_) {
        PulseRecordStream::Options options;
        options.name = tap_ && !tap_->name.empty() ? tap_->name : "Kavrey system audio";
        options.device = monitorDevice;
        options.sampleRate = sampleRate();
        options.channels = std::max(tapChannels(), 1);
        options.deviceChannels = output->channels;
        options.channelMap = output->channelMap;
        options.fragmentSeconds = tapReadSeconds;
        options.dontMove = true;
        auto stream = PulseRecordStream::open(
            *environment_.connection, options,
            [this](const float* samples, std::size_t frames) { onMonitor(samples, frames); }, false);
        if (stream) {
            monitorStream_ = std::move(*stream);
        }
    }
    {
        std::lock_guard guard(delivery_->data);
        delivery_->monitorIsContent = monitorIsContent;
        if (monitorIsContent && microphonePaces && monitorStream_ && !delivery_->alignment.contains(monitorKey)) {
            delivery_->alignment.emplace(monitorKey, delivery_->makeAlignment());
        }
    }

    for (auto it = playbackStreams_.begin(); it != playbackStreams_.end();) {
        const auto want = wanted.find(it->first);
        if (want == wanted.end() || want->second != it->second.sinkIndex || it->second.stream->hasFailed()) {
            {
                std::lock_guard guard(delivery_->data);
                delivery_->alignment.erase(it->first);
            }
            it = playbackStreams_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [index, sinkIndex] : wanted) {
        if (playbackStreams_.contains(index)) {
            continue;
        }
        const AudioDeviceInfo* sink = snapshot.sinkNumbered(sinkIndex);
        if (sink == nullptr || sink->monitorSourceName.empty()) {
            continue;
        }
        PulseRecordStream::Options options;
        options.name = tap_->name.empty() ? "Kavrey system audio" : tap_->name;
        options.device = sink->monitorSourceName;
        options.sampleRate = sampleRate();
        options.channels = tapChannels();
        options.deviceChannels = sink->channels;
        options.channelMap = sink->channelMap;
        options.playbackStream = index;
        options.fragmentSeconds = tapReadSeconds;
        options.dontMove = true;
        const std::uint32_t key = index;
        auto stream = PulseRecordStream::open(
            *environment_.connection, options,
            [this, key](const float* samples, std::size_t frames) { onPlaybackStream(key, samples, frames); }, false);
        if (stream) {
            {
                std::lock_guard guard(delivery_->data);
                delivery_->alignment.emplace(key, delivery_->makeAlignment());
            }
            playbackStreams_.emplace(index, TapStream{std::move(*stream), sinkIndex});
        }
    }
}

void PulseCapture::onMicrophone(const float* samples, std::size_t frames) {
    {
        std::lock_guard guard(delivery_->data);
        if (!delivery_->microphonePaces) {
            // An input records again: it paces from here on, and the tap's streams line up with
            // it afresh.
            delivery_->microphonePaces = true;
            for (auto& [key, buffer] : delivery_->alignment) {
                buffer.clear();
            }
            if (delivery_->hasTap && delivery_->monitorIsContent && monitorStream_ &&
                !delivery_->alignment.contains(monitorKey)) {
                delivery_->alignment.emplace(monitorKey, delivery_->makeAlignment());
            }
        }
        delivery_->addMicrophone(samples, frames);
        if (delivery_->hasTap) {
            delivery_->pullTap(frames);
        }
    }
    delivery_->post();
}

void PulseCapture::onMonitor(const float* samples, std::size_t frames) {
    {
        std::lock_guard guard(delivery_->data);
        if (delivery_->hasMicrophone && delivery_->microphonePaces) {
            if (auto it = delivery_->alignment.find(monitorKey); it != delivery_->alignment.end()) {
                it->second.push(samples, frames);
            }
            return;
        }
        // The monitor paces: without a microphone, or while it is missing.
        if (delivery_->hasMicrophone) {
            delivery_->addMicrophone(nullptr, frames);
        }
        if (delivery_->hasTap) {
            if (delivery_->monitorIsContent) {
                delivery_->tapPending.insert(delivery_->tapPending.end(), samples,
                                             samples + frames * static_cast<std::size_t>(tapChannels()));
            } else {
                delivery_->pullTap(frames);
            }
        }
    }
    delivery_->post();
}

void PulseCapture::onPlaybackStream(std::uint32_t index, const float* samples, std::size_t frames) {
    std::lock_guard guard(delivery_->data);
    if (auto it = delivery_->alignment.find(index); it != delivery_->alignment.end()) {
        it->second.push(samples, frames);
    }
}

}  // namespace kavrel
