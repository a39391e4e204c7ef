/*
 * Warns on the 500th silent buffer in a row and starts over, so 1000 warn twice; either level
 * reaching its limit breaks the run.
 */
#include "Platform/Capture/SilenceDetector.hpp"

namespace kavrel {

bool SilenceDetector::observe(double microphoneRMS, double systemLevel) {
    if (microphoneRMS < microphoneRMSLimit && systemLevel < systemLevelLimit) {
        if (++silentBufferCount_ >= threshold) {
            silentBufferCount_ = 0;
            return true;
        }
        return false;
    }
    silentBufferCount_ = 0;
    return false;
}

}  // namespace kavrel
