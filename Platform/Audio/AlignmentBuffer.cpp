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
    const std::size_t free = ring_.size() - size_;
    const std::size_t needed = frames * channels;
    if (needed > free) {
        dropOldest((needed - free + channels - 1) / channels);
    }
    std::size_t tail = (head_ + size_) % ring_.size();
    std::size_t left = needed;
    while (left > 0) {
        const std::size_t run = std::min(left, ring_.size() - tail);
        std::copy_n(samples, run, ring_.begin() + static_cast<std::ptrdiff_t>(tail));
        samples += run;
        left -= run;
        tail = (tail + run) % ring_.size();
    }
    size_ += needed;
    if (bufferedFrames() > maxFrames_) {
        // Too far behind: come back to the target in one step.
        dropOldest(bufferedFrames() - targetFrames_);
    }
}

void AlignmentBuffer::pullAdding(float* out, std::size_t frames) {
    if (!primed_) {
        if (bufferedFrames() < targetFrames_) {
            return;
        }
        primed_ = true;
    }
    const std::size_t taken = std::min(frames, bufferedFrames()) * static_cast<std::size_t>(channels_);
    std::size_t left = taken;
    while (left > 0) {
        const std::size_t run = std::min(left, ring_.size() - head_);
        const float* from = ring_.data() + head_;
        for (std::size_t i = 0; i < run; ++i) {
            out[i] += from[i];
        }
        out += run;
        left -= run;
        head_ = (head_ + run) % ring_.size();
    }
    size_ -= taken;
    if (taken < frames * static_cast<std::size_t>(channels_)) {
        // Ran dry: fill up again before handing out more, with a larger margin, so that a
        // jittery stream costs one gap rather than one every few blocks.
        primed_ = false;
        targetFrames_ = std::min(targetFrames_ + targetFrames_ / 2, maxFrames_ / 2);
    }
}

void AlignmentBuffer::clear() {
    head_ = 0;
    size_ = 0;
    primed_ = false;
}

void AlignmentBuffer::dropOldest(std::size_t frames) {
    const std::size_t samples = std::min(frames * static_cast<std::size_t>(channels_), size_);
    head_ = (head_ + samples) % ring_.size();
    size_ -= samples;
}

}  // namespace kavrel
