/*
 * Plays what a render callback produces through a PulseAudio stream on a shared connection. open()
 * sets the stream up under the caller's lock and returns once the connect request is made, without
 * waiting for the server to accept it. From then on the server's requests reach onWrite on the
 * loop's thread, which renders that many frames and writes them back. stream_ marks whether
 * anything is left to release: stop() and close() do nothing once it is null, so stopping and then
 * destroying releases it once.
 */
#include "Platform/Audio/PulsePlaybackStream.hpp"

#include "Platform/Audio/PulseLibrary.hpp"
#include "Platform/Audio/PulseStreamRelease.hpp"

namespace kavrel {

PulsePlaybackStream::PulsePlaybackStream(PulseConnection& connection, std::shared_ptr<void> keepAlive, int channels,
                                         AudioRenderCallback render)
    : connection_(connection), keepAlive_(std::move(keepAlive)), channels_(channels), render_(std::move(render)) {}

std::expected<std::unique_ptr<PulsePlaybackStream>, AudioSystemError> PulsePlaybackStream::open(
    PulseConnection& connection, std::shared_ptr<void> keepAlive, const PlaybackRequest& request,
    AudioRenderCallback render) {
    pa_context* context = connection.context();
    if (context == nullptr) {
        return std::unexpected(AudioSystemError{PA_ERR_CONNECTIONREFUSED, "playback stream " + request.name});
    }
    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<std::uint32_t>(request.sampleRate);
    format.channels = static_cast<std::uint8_t>(request.channels);
    if (!pulse().pa_sample_spec_valid(&format)) {
        return std::unexpected(AudioSystemError{PA_ERR_INVALID, "playback stream format"});
    }
    pa_channel_map map{};
    pulse().pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);

    // libpulse gets this object's raw address as callback data, so the object must stay where it
    // is; moving the unique_ptr does not move it.
    std::unique_ptr<PulsePlaybackStream> result(
        new PulsePlaybackStream(connection, std::move(keepAlive), request.channels, std::move(render)));
    result->stream_ = pulse().pa_stream_new(context, request.name.c_str(), &format, &map);
    if (result->stream_ == nullptr) {
        const int error = pulse().pa_context_errno(context);
        result->keepAlive_.reset();
        return std::unexpected(AudioSystemError{error, "playback stream " + request.name});
    }
    pulse().pa_stream_set_state_callback(result->stream_, &PulsePlaybackStream::onState, result.get());
    pulse().pa_stream_set_write_callback(result->stream_, &PulsePlaybackStream::onWrite, result.get());
    // The server asks for sound about 50 ms ahead: the loop must answer at once.
    connection.stayPrompt();
    // About 50 ms ahead: short enough that the sound starts and ends when asked.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // In bytes: at 48000 Hz in stereo, 50 ms is 2400 frames of 8 bytes, so 19200. The fields set
    // to -1 leave the choice to the server.
    attributes.tlength = static_cast<std::uint32_t>(pulse().pa_usec_to_bytes(50'000, &format));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    const char* device = request.device.empty() ? nullptr : request.device.c_str();
    if (pulse().pa_stream_connect_playback(result->stream_, device, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) <
        0) {
        // Read before close(), whose own libpulse calls could replace the error. close() runs
        // under the caller's lock and clears stream_, so the destructor returns early instead of
        // taking the lock.
        const int error = pulse().pa_context_errno(context);
        result->close();
        return std::unexpected(AudioSystemError{error, "playback stream " + request.name});
    }
    return result;
}

PulsePlaybackStream::~PulsePlaybackStream() { stop(); }

void PulsePlaybackStream::stop() {
    if (stream_ == nullptr) {
        return;
    }
    {
        PulseConnection::Locked locked(connection_);
        close();
    }
    // Only after the lock is given back: this may be the last hold on the connection's owner, and
    // Locked still needs the connection when it ends.
    keepAlive_.reset();
}

void PulsePlaybackStream::close() {
    if (stream_ == nullptr) {
        return;
    }
    // The callbacks run on the loop's thread with the lock held: once cleared here, none follows.
    releaseStream(stream_);
    stream_ = nullptr;
    // Pairs with stayPrompt() in open(); the null check above keeps it to one call per stream.
    connection_.mayRest();
}

void PulsePlaybackStream::onState(pa_stream*, void* self) { static_cast<PulsePlaybackStream*>(self)->connection_.signal(); }

void PulsePlaybackStream::onWrite(pa_stream* stream, std::size_t bytes, void* self) {
    auto* owner = static_cast<PulsePlaybackStream*>(self);
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(owner->channels_);
    // Whole frames only: in stereo a frame is 8 bytes, so a request for 1004 bytes gives 125
    // frames.
    const std::size_t frames = bytes / frameBytes;
    if (frames == 0) {
        return;
    }
    // Zeroed each time, so samples the callback leaves alone, or a missing callback, play as
    // silence.
    owner->buffer_.assign(frames * static_cast<std::size_t>(owner->channels_), 0.0f);
    if (owner->render_) {
        owner->render_(owner->buffer_.data(), static_cast<int>(frames), owner->channels_);
    }
    // With no free function libpulse copies the samples, so buffer_ can be reused at the next
    // request.
    pulse().pa_stream_write(stream, owner->buffer_.data(), frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
}

}  // namespace kavrel
