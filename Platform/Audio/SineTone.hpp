#pragma once

#include <numbers>

namespace kavrel {

/// A sine tone written frame by frame into interleaved buffers, the same value on every
/// channel. The phase keeps running across calls.
class SineTone {
public:
    SineTone(double frequency, double amplitude, int sampleRate)
        : step_(2.0 * std::numbers::pi * frequency / sampleRate), amplitude_(amplitude) {}

    void render(float* samples, int frames, int channels);

private:
    double step_;
    double amplitude_;
    double phase_ = 0;
};

}  // namespace kavrel
