#pragma once

#include "Platform/Audio/AudioCapture.hpp"

#include <functional>
#include <vector>

namespace kavrel {

/// Takes the system-audio capture's blocks on the fallback path: channel 0 of each block, with
/// its RMS, handed to `onSamples` (an empty or unreadable block is ignored).
class SystemAudioStreamOutput {
public:
    explicit SystemAudioStreamOutput(std::function<void(std::vector<float>, double)> onSamples)
        : onSamples_(std::move(onSamples)) {}

    void handle(const AudioBlock& block) const;

private:
    std::function<void(std::vector<float>, double)> onSamples_;
};

}  // namespace kavrel
