#include "Platform/Audio/PulseRecordStream.hpp"

#include "Platform/Audio/ChannelMix.hpp"
#include "Platform/Audio/PulseLibrary.hpp"
#include "Platform/Audio/PulseStreamRelease.hpp"

#include <chrono>
#include <cmath>

namespace kavrel {

PulseRecordStream::PulseRecordStream(PulseConnection& connection, Options options, DataHandler handler)
    : connection_(connection), options_(std::move(options)), handler_(std::move(handler)) {}

std::expected<std::unique_ptr<PulseRecordStream>, AudioSystemError> PulseRecordStream::open(
    PulseConnection& connection, const Options& options, DataHandler handler, bool waitUntilReady) {
    pa_context* context = connection.context();
    if (context == nullptr) {
        return std::unexpected(AudioSystemError{PA_ERR_CONNECTIONREFUSED, "record stream " + options.name});
    }
    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<std::uint32_t>(options.sampleRate);
    format.channels = static_cast<std::uint8_t>(options.deviceChannels > 0 ? options.deviceChannels : options.channels);
    if (!pulse().pa_sample_spec_valid(&format) || options.channels < 1 || options.channels > static_cast<int>(PA_CHANNELS_MAX)) {
        return std::unexpected(AudioSystemError{PA_ERR_INVALID, "record stream format"});
    }
    // The device's own positions, so that the server has nothing to remix.
    pa_channel_map map{};
    if (options.channelMap.empty() || pulse().pa_channel_map_parse(&map, options.channelMap.c_str()) == nullptr ||
        map.channels != format.channels) {
        pulse().pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
    }

    std::unique_ptr<PulseRecordStream> result(new PulseRecordStream(connection, options, std::move(handler)));
    result->stream_ = pulse().pa_stream_new(context, options.name.c_str(), &format, &map);
    if (result->stream_ == nullptr) {
        return std::unexpected(AudioSystemError{pulse().pa_context_errno(context), "record stream " + options.name});
    }
    pulse().pa_stream_set_state_callback(result->stream_, &PulseRecordStream::onState, result.get());
    pulse().pa_stream_set_read_callback(result->stream_, &PulseRecordStream::onRead, result.get());
    if (options.playbackStream) {
        pulse().pa_stream_set_monitor_stream(result->stream_, *options.playbackStream);
    }
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // In the stream's own frames: the server counts the device's channels, not the handler's.
    attributes.fragsize = static_cast<std::uint32_t>(
        std::lround(options.fragmentSeconds * options.sampleRate) * format.channels * static_cast<long>(sizeof(float)));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (options.dontMove) {
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    }
    const char* device = options.device.empty() ? nullptr : options.device.c_str();
    if (pulse().pa_stream_connect_record(result->stream_, device, &attributes, flags) < 0) {
        return std::unexpected(AudioSystemError{pulse().pa_context_errno(context), "record stream " + options.name});
    }
    if (waitUntilReady) {
        pa_stream* stream = result->stream_;
        const bool settled = connection.waitUntil([stream] {
            const pa_stream_state_t state = pulse().pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled || pulse().pa_stream_get_state(stream) != PA_STREAM_READY) {
            return std::unexpected(AudioSystemError{pulse().pa_context_errno(context), "record stream " + options.name});
        }
    }
    return result;
}

PulseRecordStream::~PulseRecordStream() {
    dropTimingQuestion();  // its answer would come to a stream that is gone
    releaseStream(stream_);
}

void PulseRecordStream::dropTimingQuestion() {
    if (timingQuestion_ != nullptr) {
        pulse().pa_operation_cancel(timingQuestion_);
        pulse().pa_operation_unref(timingQuestion_);
        timingQuestion_ = nullptr;
    }
}

bool PulseRecordStream::askServerTiming(TimingHandler handler) {
    dropTimingQuestion();
    if (!isReady()) {
        return false;
    }
    timingHandler_ = std::move(handler);
    timingQuestion_ = pulse().pa_stream_update_timing_info(stream_, &PulseRecordStream::onTiming, this);
    return timingQuestion_ != nullptr;
}

void PulseRecordStream::onTiming(pa_stream* stream, int success, void* self) {
    auto* owner = static_cast<PulseRecordStream*>(self);
    if (owner->timingQuestion_ != nullptr) {
        pulse().pa_operation_unref(owner->timingQuestion_);
        owner->timingQuestion_ = nullptr;
    }
    const pa_timing_info* info = success ? pulse().pa_stream_get_timing_info(stream) : nullptr;
    std::optional<ServerTiming> timing;
    // Only a time of the server's own clock, taken by the server: without it, the reply's time is
    // libpulse's guess at the transport.
    if (info != nullptr && info->synchronized_clocks && !info->write_index_corrupt && !info->read_index_corrupt) {
        // The reply's time is the system clock's (the wall clock, as `gettimeofday` reads it), the
        // capture's clock is the monotonic one: the two read together now give the difference,
        // afresh for every reply, so a wall clock set meanwhile moves at most one reading.
        const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const double steady = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const double replied = static_cast<double>(info->timestamp.tv_sec) + static_cast<double>(info->timestamp.tv_usec) / 1e6;
        const auto frameBytes = static_cast<std::int64_t>(sizeof(float)) * owner->streamChannels();
        // The frame at the write index (what the server has taken from the source so far) was
        // recorded the source's latency before the reply; the read index (sent, and any dropped
        // for a reader too late) is where the next frame to arrive lies.
        timing = ServerTiming{replied - (wall - steady) - static_cast<double>(info->source_usec) / 1e6,
                              (info->write_index - info->read_index) / frameBytes};
    }
    if (owner->timingHandler_) {
        owner->timingHandler_(timing);
    }
}

bool PulseRecordStream::hasFailed() const {
    return stream_ == nullptr || !PA_STREAM_IS_GOOD(pulse().pa_stream_get_state(stream_));
}

bool PulseRecordStream::isReady() const {
    return stream_ != nullptr && pulse().pa_stream_get_state(stream_) == PA_STREAM_READY;
}

std::optional<std::uint32_t> PulseRecordStream::sourceIndex() const {
    if (!isReady()) {
        return std::nullopt;
    }
    const std::uint32_t index = pulse().pa_stream_get_device_index(stream_);
    return index == PA_INVALID_INDEX ? std::nullopt : std::optional<std::uint32_t>(index);
}

void PulseRecordStream::onState(pa_stream*, void* self) { static_cast<PulseRecordStream*>(self)->connection_.signal(); }

void PulseRecordStream::onRead(pa_stream* stream, std::size_t, void* self) {
    auto* owner = static_cast<PulseRecordStream*>(self);
    const int recorded = owner->streamChannels();
    const int wanted = owner->options_.channels;
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(recorded);
    // Each call into libpulse costs a system call of its own: peek until nothing is left, rather
    // than asking first how much there is.
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pulse().pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        const std::size_t frames = bytes / frameBytes;
        if (owner->handler_ && frames > 0) {
            if (data == nullptr) {
                // A hole in the stream (sound the server had to drop): silence keeps the time.
                owner->mixed_.assign(frames * static_cast<std::size_t>(wanted), 0.0f);
                owner->handler_(owner->mixed_.data(), frames);
            } else if (recorded == wanted) {
                owner->handler_(static_cast<const float*>(data), frames);
            } else {
                owner->mixed_.resize(frames * static_cast<std::size_t>(wanted));
                mixChannels(static_cast<const float*>(data), recorded, owner->mixed_.data(), wanted, frames);
                owner->handler_(owner->mixed_.data(), frames);
            }
        }
        pulse().pa_stream_drop(stream);
    }
}

}  // namespace kavrel
