/*
 * Turns a run of missing microphone blocks into one report, and the first recorded block after
 * that into another; a single recorded block restarts the count.
 */
#include "Platform/Capture/MicrophonePresence.hpp"

#include <algorithm>

namespace kavrel {

MicrophonePresence::MicrophonePresence(int sampleRate)
    : reportAfterFrames_(static_cast<std::size_t>(std::max(sampleRate, 1) * reportAfterSeconds)) {}

std::optional<bool> MicrophonePresence::observe(bool recorded, std::size_t frames) {
    if (recorded) {
        missingFrames_ = 0;
        if (reported_) {
            reported_ = false;
            return false;
        }
        return std::nullopt;
    }
    missingFrames_ += frames;
    // At 48000 Hz with blocks of 480 frames, the hundredth missing block in a row reports true and
    // later ones nothing.
    if (!reported_ && missingFrames_ >= reportAfterFrames_) {
        reported_ = true;
        return true;
    }
    return std::nullopt;
}

void MicrophonePresence::reset() {
    missingFrames_ = 0;
    reported_ = false;
}

}  // namespace kavrel
