#include "Platform/Audio/SampleRing.hpp"

#include <algorithm>

namespace kavrel {

SampleRing::SampleRing(std::size_t capacity) : storage_(std::max<std::size_t>(capacity, 1)) {}

void SampleRing::push(const float* samples, std::size_t count) {
    if (count > storage_.size()) {
        samples += count - storage_.size();
        count = storage_.size();
    }
    if (const std::size_t free = storage_.size() - size_; count > free) {
        dropOldest(count - free);
    }
    std::size_t tail = (head_ + size_) % storage_.size();
    size_ += count;
    while (count > 0) {
        const std::size_t run = std::min(count, storage_.size() - tail);
        std::copy_n(samples, run, storage_.begin() + static_cast<std::ptrdiff_t>(tail));
        samples += run;
        count -= run;
        tail = (tail + run) % storage_.size();
    }
}

std::size_t SampleRing::takeAdding(float* out, std::size_t count) {
    const std::size_t taken = std::min(count, size_);
    std::size_t left = taken;
    while (left > 0) {
        const std::size_t run = std::min(left, storage_.size() - head_);
        const float* from = storage_.data() + head_;
        for (std::size_t i = 0; i < run; ++i) {
            out[i] += from[i];
        }
        out += run;
        left -= run;
        head_ = (head_ + run) % storage_.size();
    }
    size_ -= taken;
    return taken;
}

void SampleRing::dropOldest(std::size_t count) {
    count = std::min(count, size_);
    head_ = (head_ + count) % storage_.size();
    size_ -= count;
}

void SampleRing::clear() {
    head_ = 0;
    size_ = 0;
}

}  // namespace kavrel
