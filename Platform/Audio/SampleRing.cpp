/*
 * Moves a head index and a fill count over a fixed array, both wrapping by the capacity, so a push
 * or take copies at most two contiguous runs.
 */
#include "Platform/Audio/SampleRing.hpp"

#include <algorithm>

namespace kavrel {

// At least one, since indices are taken modulo the capacity.
SampleRing::SampleRing(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), storage_(new float[capacity_]) {}  // not zeroed: see the header

void SampleRing::push(const float* samples, std::size_t count) {
    // Only the newest `capacity_` samples can stay: of 10 pushed into 4, the first 6 are skipped.
    if (count > capacity_) {
        samples += count - capacity_;
        count = capacity_;
    }
    if (const std::size_t free = capacity_ - size_; count > free) {
        dropOldest(count - free);
    }
    // Computed after the drop, which moves `head_`: capacity 4, head 3, size 2 gives 1.
    std::size_t tail = (head_ + size_) % capacity_;
    size_ += count;
    while (count > 0) {
        const std::size_t run = std::min(count, capacity_ - tail);
        std::copy_n(samples, run, storage_.get() + tail);
        samples += run;
        count -= run;
        tail = (tail + run) % capacity_;
    }
}

std::size_t SampleRing::takeAdding(float* out, std::size_t count) {
    const std::size_t taken = std::min(count, size_);
    std::size_t left = taken;
    while (left > 0) {
        const std::size_t run = std::min(left, capacity_ - head_);
        const float* from = storage_.get() + head_;
        for (std::size_t i = 0; i < run; ++i) {
            // Mixed into what `out` already holds, so the caller must have initialised it.
            out[i] += from[i];
        }
        out += run;
        left -= run;
        head_ = (head_ + run) % capacity_;
    }
    size_ -= taken;
    return taken;
}

void SampleRing::dropOldest(std::size_t count) {
    count = std::min(count, size_);
    head_ = (head_ + count) % capacity_;
    size_ -= count;
}

void SampleRing::clear() {
    head_ = 0;
    size_ = 0;
}

}  // namespace kavrel
