#pragma once

#include <functional>
#include <string>

namespace kavrel {

/// What to play: a stream of interleaved 32-bit floats that the layer asks for as it needs it.
struct PlaybackRequest {
    std::string name;        ///< names the stream on the server
    std::string device;      ///< sink name; empty: the default output
    int sampleRate = 48000;
    int channels = 1;
};

/// Fills `frames` frames of `channels` interleaved samples. Runs on the layer's own thread and
/// must not block.
using AudioRenderCallback = std::function<void(float* samples, int frames, int channels)>;

/// A playing stream.
class AudioPlayback {
public:
    /// Stops playing (as `stop()`).
    virtual ~AudioPlayback() = default;
    /// Stops the stream. When it returns the render callback is not running and will not run.
    virtual void stop() = 0;
};

}  // namespace kavrel
