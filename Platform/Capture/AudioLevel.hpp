#pragma once

#include <span>

namespace kavrel {

/// How loud a buffer is, as the recorder reports and judges it.
struct AudioLevel {
    /// Root mean square of the samples (0 for none), summed in double precision.
    static double rms(std::span<const float> samples);
    /// The level shown for an RMS: min(rms × 12, 1).
    static double fromRMS(double rms);
};

}  // namespace kavrel
