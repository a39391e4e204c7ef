#include "Platform/Capture/SystemAudioStreamOutput.hpp"

#include <algorithm>
#include <cmath>

namespace kavrel {

void SystemAudioStreamOutput::handle(const AudioBlock& block) const {
    if (block.samples == nullptr || block.frames < 1) {
        return;
    }
    const int channels = std::max(block.channels, 1);
    std::vector<float> samples(static_cast<std::size_t>(block.frames));
    double sum = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = block.samples[i * static_cast<std::size_t>(channels)];
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    if (onSamples_) {
        onSamples_(std::move(samples), rms);
    }
}

}  // namespace kavrel
