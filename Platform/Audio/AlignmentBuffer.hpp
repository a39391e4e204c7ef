#pragma once

#include "Platform/Audio/SampleRing.hpp"

#include <cstddef>

namespace kavrel {

/// Keeps one stream's samples until another stream's clock asks for them, so the two stay
/// together: the delay between them is set once, near `targetFrames`, and never grows beyond
/// `maxFrames`, whatever the drift between the two clocks.
///
/// After it is made or cleared, it first fills up to the target before handing out samples
/// (until then it hands out silence), so small differences in when the two streams deliver do
/// not tear the sound. The target grows to twice the largest block pushed or pulled (never
/// beyond half of `maxFrames`), when the streams come in big blocks. Once primed it stays
/// primed: a pull that finds too little pads only what is missing with silence and owes those
/// frames, and the late sound for them is dropped when it arrives, so a stalled stream costs
/// no more silence than it really missed and leaves the delay where it was. A stream whose
/// clock runs slower than the one that asks runs short again and again although it keeps
/// delivering: then it fills up to the target once more. When it holds more than `maxFrames`,
/// the oldest samples go until the target remains.
class AlignmentBuffer {
public:
    AlignmentBuffer(int channels, std::size_t targetFrames, std::size_t maxFrames);

    int channels() const { return channels_; }
    std::size_t bufferedFrames() const { return ring_.size() / static_cast<std::size_t>(channels_); }
    std::size_t targetFrames() const { return targetFrames_; }
    /// Frames handed out as silence because they had not arrived; as many arriving are dropped.
    std::size_t owedFrames() const { return owedFrames_; }

    void push(const float* samples, std::size_t frames);
    /// Adds `frames` frames to `out` (interleaved, this buffer's channels); silence where there
    /// is nothing to give.
    void pullAdding(float* out, std::size_t frames);
    /// Forgets everything held and owed, and waits for the target again.
    void clear();

private:
    static constexpr int slowStreamPulls = 3;
    static constexpr std::size_t maxOwedBuffers = 4;

    void growTarget(std::size_t blockFrames);

    int channels_;
    std::size_t targetFrames_;
    std::size_t maxFrames_;
    SampleRing ring_;
    bool primed_ = false;
    std::size_t owedFrames_ = 0;
    bool pushedSincePull_ = false;
    int shortPullsInARow_ = 0;
};

}  // namespace kavrel
