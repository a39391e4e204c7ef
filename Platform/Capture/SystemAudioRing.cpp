/*
 * Adds waiting system samples to a microphone buffer, then trims the backlog: with 15000 left
 * over, the oldest 7800 go and 7200 remain.
 */
#include "Platform/Capture/SystemAudioRing.hpp"

#include <algorithm>

namespace kavrel {

void SystemAudioRing::append(std::span<const float> samples) { samples_.push(samples.data(), samples.size()); }

void SystemAudioRing::mixInto(std::span<float> buffer) {
    const std::size_t mixed = samples_.takeAdding(buffer.data(), buffer.size());
    for (std::size_t i = 0; i < mixed; ++i) {
        buffer[i] = std::clamp(buffer[i], -1.0f, 1.0f);
    }
    if (samples_.size() > maxLag) {
        samples_.dropOldest(samples_.size() - targetLag);
    }
}

}  // namespace kavrel
