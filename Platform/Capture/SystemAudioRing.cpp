#include "Platform/Capture/SystemAudioRing.hpp"

#include <algorithm>

namespace kavrel {

void SystemAudioRing::append(std::span<const float> samples) {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    if (samples_.size() > capacity_) {
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - capacity_));
    }
}

void SystemAudioRing::mixInto(std::span<float> buffer) {
    const std::size_t n = std::min(samples_.size(), buffer.size());
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = std::clamp(buffer[i] + samples_[i], -1.0f, 1.0f);
    }
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace kavrel
