#pragma once

#include "Platform/Audio/AudioCapture.hpp"

#include <functional>
#include <span>
#include <vector>

namespace kavrel {

/// Takes the system-audio capture's blocks on the fallback path: channel 0 of each block, with
/// its RMS, handed to `onSamples` (an empty or unreadable block is ignored). The samples are only
/// valid during the call.
class SystemAudioStreamOutput {
public:
    explicit SystemAudioStreamOutput(std::function<void(std::span<const float>, double)> onSamples)
        : onSamples_(std::move(onSamples)) {}

    /// On the capture's queue, one block at a time.
    void handle(const AudioBlock& block);

private:
    std::function<void(std::span<const float>, double)> onSamples_;
    std::vector<float> firstChannel_;  // reused: a block of several channels is copied here
};

}  // namespace kavrel
