#pragma once

#include "Platform/Audio/AudioPlayback.hpp"
#include "Platform/Audio/AudioSystemError.hpp"
#include "Platform/Audio/PulseConnection.hpp"

#include <expected>
#include <memory>
#include <vector>

namespace kavrel {

/// One playback stream of interleaved 32-bit floats on a shared connection. Its render
/// callback runs on the loop's thread, asked for as much as the server wants.
class PulsePlaybackStream final : public AudioPlayback {
public:
    /// With the lock held, never on the loop's thread. `keepAlive` keeps whatever owns the
    /// connection alive while the stream exists.
    static std::expected<std::unique_ptr<PulsePlaybackStream>, AudioSystemError> open(
        PulseConnection& connection, std::shared_ptr<void> keepAlive, const PlaybackRequest& request,
        AudioRenderCallback render);

    /// Takes the lock itself: never with it held.
    ~PulsePlaybackStream() override;
    void stop() override;

private:
    PulsePlaybackStream(PulseConnection& connection, std::shared_ptr<void> keepAlive, int channels,
                        AudioRenderCallback render);
    /// With the lock held.
    void close();
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);

    PulseConnection& connection_;
    std::shared_ptr<void> keepAlive_;
    int channels_;
    AudioRenderCallback render_;
    std::vector<float> buffer_;
    pa_stream* stream_ = nullptr;
};

}  // namespace kavrel
