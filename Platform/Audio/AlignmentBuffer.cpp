#include "Platform/Audio/AlignmentBuffer.hpp"

#include <algorithm>

namespace kavrel {

AlignmentBuffer::AlignmentBuffer(int channels, std::size_t targetFrames, std::size_t maxFrames)
    : channels_(std::max(channels, 1)),
      targetFrames_(std::max<std::size_t>(targetFrames, 1)),
      maxFrames_(std::max(maxFrames, targetFrames_ * 2)),
      ring_((maxFrames_ + 1) * static_cast<std::size_t>(channels_)) {}

void AlignmentBuffer::growTarget(std::size_t blockFrames) {
    if (blockFrames * 2 > targetFrames_) {
        targetFrames_ = std::min(blockFrames * 2, maxFrames_ / 2);
    }
}

void AlignmentBuffer::push(const float* samples, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(channels_);
    if (owedFrames_ == 0) {
        // A block in its own time tells how the stream delivers; a burst after a stall does not.
        growTarget(frames);
    }
    if (frames > maxFrames_) {
        samples += (frames - maxFrames_) * channels;
        frames = maxFrames_;
    }
    // Whole frames only, so the ring makes room a frame at a time and channels stay in place.
    ring_.push(samples, frames * channels);
    pushedSincePull_ = true;
    if (owedFrames_ > 0 && bufferedFrames() > targetFrames_) {
        // The late sound came: what silence already stood in for goes, back to the delay of before.
        const std::size_t dropped = std::min(owedFrames_, bufferedFrames() - targetFrames_);
        ring_.dropOldest(dropped * channels);
        owedFrames_ -= dropped;
    }
    if (bufferedFrames() > maxFrames_) {
        // Too far behind: come back to the target in one step.
        ring_.dropOldest((bufferedFrames() - targetFrames_) * channels);
    }
}

void AlignmentBuffer::pullAdding(float* out, std::size_t frames) {
    growTarget(frames);
    if (!primed_) {
        if (bufferedFrames() < targetFrames_) {
            return;
        }
        primed_ = true;
    }
    const auto channels = static_cast<std::size_t>(channels_);
    const std::size_t given = ring_.takeAdding(out, frames * channels) / channels;
    if (given < frames) {
        // Ran short: the rest is silence now, and the sound it stood for is dropped when it comes.
        // (Bounded, yet well beyond the buffer, so that a long stall's late sound goes too.)
        owedFrames_ = std::min(owedFrames_ + (frames - given), maxOwedBuffers * maxFrames_);
        // Short again and again although the stream keeps delivering: its clock is slower than
        // the one that asks. Fill up to the target once, rather than a sliver of silence in
        // every block from now on. (A stalled stream delivers nothing in between: it stays.)
        if (pushedSincePull_ && ++shortPullsInARow_ >= slowStreamPulls) {
            primed_ = false;
            owedFrames_ = 0;
            shortPullsInARow_ = 0;
        }
    } else {
        shortPullsInARow_ = 0;
    }
    pushedSincePull_ = false;
}

void AlignmentBuffer::clear() {
    ring_.clear();
    primed_ = false;
    owedFrames_ = 0;
    shortPullsInARow_ = 0;
    pushedSincePull_ = false;
}

}  // namespace kavrel
