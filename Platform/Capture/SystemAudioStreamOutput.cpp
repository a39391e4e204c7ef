/*
 * Picks channel 0 out of interleaved blocks and hands it on with its RMS; a mono block is passed
 * on without a copy.
 */
#include "Platform/Capture/SystemAudioStreamOutput.hpp"

#include "Platform/Capture/AudioLevel.hpp"

namespace kavrel {

void SystemAudioStreamOutput::handle(const AudioBlock& block) {
    if (block.samples == nullptr || block.frames < 1) {
        return;
    }
    const auto frames = static_cast<std::size_t>(block.frames);
    std::span<const float> samples(block.samples, frames);
    if (block.channels > 1) {
        firstChannel_.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            // With two channels, frame 3 is read from sample 6.
            firstChannel_[i] = block.samples[i * static_cast<std::size_t>(block.channels)];
        }
        samples = firstChannel_;
    }
    if (onSamples_) {
        onSamples_(samples, AudioLevel::rms(samples));
    }
}

}  // namespace kavrel
