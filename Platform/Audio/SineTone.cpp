/*
 * Turns a running phase into samples, each buffer continuing the last.
 */
#include "Platform/Audio/SineTone.hpp"

#include <cmath>

namespace kavrel {

void SineTone::render(float* samples, int frames, int channels) {
    for (int frame = 0; frame < frames; ++frame) {
        const auto value = static_cast<float>(std::sin(phase_) * amplitude_);
        // Once per frame, not per channel, which would raise the pitch.
        phase_ += step_;
        for (int channel = 0; channel < channels; ++channel) {
            samples[frame * channels + channel] = value;
        }
    }
}

}  // namespace kavrel
