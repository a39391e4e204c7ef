/*
 * Reduces a buffer to its root mean square and scales that for display.
 */
#include "Platform/Capture/AudioLevel.hpp"

#include <algorithm>
#include <cmath>

namespace kavrel {

double AudioLevel::rms(std::span<const float> samples) {
    if (samples.empty()) {
        return 0.0;
    }
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// An RMS of 0.05 gives 0.6; from 1/12 on it stays 1.
double AudioLevel::fromRMS(double rms) { return std::min(rms * 12.0, 1.0); }

}  // namespace kavrel
