#pragma once

#include "Platform/Audio/SampleRing.hpp"

#include <cstddef>

namespace kavrel {

/// Keeps one stream's samples until another stream's clock asks for them, so the two stay
/// together: the delay between them is held near `targetFrames` and never grows beyond
/// `maxFrames`, whatever the drift between the two clocks.
///
/// After it is made, cleared or runs dry, it first fills up to the target before handing out
/// samples (until then it hands out silence), so small differences in when the two streams
/// deliver do not tear the sound. When it holds more than `maxFrames`, the oldest samples go.
/// The target grows to twice the largest block pushed, when the server delivers in big blocks,
/// and by half each time the buffer runs dry (never beyond half of `maxFrames`).
class AlignmentBuffer {
public:
    AlignmentBuffer(int channels, std::size_t targetFrames, std::size_t maxFrames);

    int channels() const { return channels_; }
    std::size_t bufferedFrames() const { return ring_.size() / static_cast<std::size_t>(channels_); }
    std::size_t targetFrames() const { return targetFrames_; }

    void push(const float* samples, std::size_t frames);
    /// Adds `frames` frames to `out` (interleaved, this buffer's channels); silence where there
    /// is nothing to give.
    void pullAdding(float* out, std::size_t frames);
    /// Forgets everything held and waits for the target again.
    void clear();

private:
    int channels_;
    std::size_t targetFrames_;
    std::size_t maxFrames_;
    SampleRing ring_;
    bool primed_ = false;
};

}  // namespace kavrel
