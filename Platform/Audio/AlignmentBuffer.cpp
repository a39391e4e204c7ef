#include "Platform/Audio/AlignmentBuffer.hpp"

#include <algorithm>

namespace kavrel {

AlignmentBuffer::AlignmentBuffer(int channels, std::size_t targetFrames, std::size_t maxFrames)
    : channels_(std::max(channels, 1)),
      targetFrames_(std::max<std::size_t>(targetFrames, 1)),
      maxFrames_(std::max(maxFrames, targetFrames_ * 2)),
      ring_((maxFrames_ + 1) * static_cast<std::size_t>(channels_)) {}

void AlignmentBuffer::push(const float* samples, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(channels_);
    if (frames * 2 > targetFrames_) {
        targetFrames_ = std::min(frames * 2, maxFrames_ / 2);
    }
    if (frames > maxFrames_) {
        samples += (frames - maxFrames_) * channels;
        frames = maxFrames_;
    }
    // Whole frames only, so the ring makes room a frame at a time and channels stay in place.
    ring_.push(samples, frames * channels);
    if (bufferedFrames() > maxFrames_) {
        // Too far behind: come back to the target in one step.
        ring_.dropOldest((bufferedFrames() - targetFrames_) * channels);
    }
}

void AlignmentBuffer::pullAdding(float* out, std::size_t frames) {
    if (!primed_) {
        if (bufferedFrames() < targetFrames_) {
            return;
        }
        primed_ = true;
    }
    const std::size_t wanted = frames * static_cast<std::size_t>(channels_);
    if (ring_.takeAdding(out, wanted) < wanted) {
        // Ran dry: fill up again before handing out more, with a larger margin, so that a
        // jittery stream costs one gap rather than one every few blocks.
        primed_ = false;
        targetFrames_ = std::min(targetFrames_ + targetFrames_ / 2, maxFrames_ / 2);
    }
}

void AlignmentBuffer::clear() {
    ring_.clear();
    primed_ = false;
}

}  // namespace kavrel
