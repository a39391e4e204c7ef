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
constexpr double alignmentTargetSeconds = 0.05;
constexpr double alignmentMaxSeconds = 1.0;
}  // namespace

/// What the loop's thread fills and the caller's queue hands out; lives as long as a pending
/// hand-over may still look at it.
struct PulseCapture::Delivery : std::enable_shared_from_this<Delivery> {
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
            std::swap(tapPending, tapWork);
        }
        const std::size_t frames = hasMicrophone ? microphoneWork.size() / static_cast<std::size_t>(microphoneChannels)
                                                 : tapWork.size() / static_cast<std::size_t>(tapChannels);
        deliveringThread = std::this_thread::get_id();
        for (std::size_t offset = 0; offset < frames && !stopped; offset += blockFrames) {
            const int count = static_cast<int>(std::min(blockFrames, frames - offset));
            AudioBlock blocks[2];
            int used = 0;
            if (hasMicrophone) {
                blocks[used++] = {microphoneWork.data() + offset * static_cast<std::size_t>(microphoneChannels),
                                  microphoneChannels, count};
            }
            if (hasTap && tapWork.size() >= (offset + static_cast<std::size_t>(count)) * static_cast<std::size_t>(tapChannels)) {
                blocks[used++] = {tapWork.data() + offset * static_cast<std::size_t>(tapChannels), tapChannels, count};
            }
            callback(std::span<const AudioBlock>(blocks, static_cast<std::size_t>(used)));
        }
        deliveringThread = std::thread::id{};
        microphoneWork.clear();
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
    std::vector<float> tapPending;
    std::map<std::uint64_t, AlignmentBuffer> alignment;
    bool monitorIsContent = true;

    std::atomic<bool> drainPosted = false;
    std::mutex deliveryLock;
    std::atomic<bool> stopped = false;
    std::atomic<std::thread::id> deliveringThread{};
    std::vector<float> microphoneWork;
    std::vector<float> tapWork;
};

PulseCapture::PulseCapture(Environment environment, const CaptureRequest& request, int sampleRate,
                           int microphoneChannels, int tapChannels, std::shared_ptr<SerialQueue> queue,
                           AudioCaptureCallback callback)
    : AudioCapture(sampleRate, microphoneChannels, tapChannels),
      environment_(std::move(environment)),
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
        if (!microphone || microphone->channels < 1) {
            return std::unexpected(AudioSystemError{PA_ERR_NOENTITY, "microphone"});
        }
        microphoneChannels = microphone->channels;
        if (sampleRate <= 0) {
            sampleRate = microphone->sampleRate;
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
    if (request.microphone) {
        if (auto opened = capture->openMicrophone(microphone->name); !opened) {
            capture->closeStreams();
            return std::unexpected(opened.error());
        }
    }
    if (request.tap) {
        capture->reconcile(snapshot);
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

std::expected<void, AudioSystemError> PulseCapture::openMicrophone(const std::string& device) {
    PulseRecordStream::Options options;
    options.name = "Kavrey microphone";
    options.device = device;
    options.sampleRate = sampleRate();
    options.channels = microphoneChannels();
    options.fragmentSeconds = std::max(readSeconds, blockSeconds_);
    auto stream = PulseRecordStream::open(
        *environment_.connection, options,
        [this](const float* samples, std::size_t frames) { onMicrophone(samples, frames); }, true);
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
    if (stopped_ || !tap_) {
        return;
    }
    const AudioDeviceInfo* output = snapshot.sinkNamed(snapshot.defaults.defaultSinkName);
    const auto isOwn = [this](const PlaybackStreamInfo& stream) {
        return stream.processId && *stream.processId == environment_.ownProcessId;
    };
    bool monitorIsContent = false;
    std::map<std::uint32_t, std::uint32_t> wanted;  // playback stream -> its sink
    if (tap_->scope == SystemTapDescription::Scope::allOtherPrograms) {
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
    } else {
        for (const auto& stream : snapshot.playbackStreams) {
            if (!isOwn(stream) && tap_->includes && tap_->includes(stream)) {
                wanted.emplace(stream.index, stream.sinkIndex);
            }
        }
    }

    // Without a microphone the default output's monitor paces the tap, even when it is not what
    // the tap records.
    const bool needMonitor = output != nullptr && (!delivery_->hasMicrophone || monitorIsContent);
    needsMonitor_ = !delivery_->hasMicrophone || monitorIsContent;
    const std::string monitorDevice = output != nullptr ? output->monitorSourceName : "";
    if (!needMonitor || (monitorStream_ && (monitorStream_->hasFailed() || monitorStream_->options().device != monitorDevice))) {
        monitorStream_.reset();
        std::lock_guard guard(delivery_->data);
        delivery_->alignment.erase(monitorKey);
    }
    if (needMonitor && !monitorStream_) {
        PulseRecordStream::Options options;
        options.name = tap_->name.empty() ? "Kavrey system audio" : tap_->name;
        options.device = monitorDevice;
        options.sampleRate = sampleRate();
        options.channels = tapChannels();
        options.fragmentSeconds = std::max(readSeconds, blockSeconds_);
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
        if (monitorIsContent && delivery_->hasMicrophone && monitorStream_ && !delivery_->alignment.contains(monitorKey)) {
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
        options.playbackStream = index;
        options.fragmentSeconds = std::max(readSeconds, blockSeconds_);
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
        delivery_->microphonePending.insert(delivery_->microphonePending.end(), samples,
                                            samples + frames * static_cast<std::size_t>(microphoneChannels()));
        if (delivery_->hasTap) {
            delivery_->pullTap(frames);
        }
    }
    delivery_->post();
}

void PulseCapture::onMonitor(const float* samples, std::size_t frames) {
    {
        std::lock_guard guard(delivery_->data);
        if (delivery_->hasMicrophone) {
            if (auto it = delivery_->alignment.find(monitorKey); it != delivery_->alignment.end()) {
                it->second.push(samples, frames);
            }
            return;
        }
        if (delivery_->monitorIsContent) {
            delivery_->tapPending.insert(delivery_->tapPending.end(), samples,
                                         samples + frames * static_cast<std::size_t>(tapChannels()));
        } else {
            delivery_->pullTap(frames);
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
