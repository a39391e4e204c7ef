#pragma once

#include <cstddef>
#include <optional>

namespace kavrel {

/// Tells from the microphone's blocks when it went missing and when it came back, counted in
/// frames of sound, so that the short stretch while a capture moves to another input is not
/// reported. Not locked: its owner calls it from the one thread that delivers the sound.
class MicrophonePresence {
public:
    /// Missing this long in a row counts as missing.
    static constexpr double reportAfterSeconds = 1.0;

    explicit MicrophonePresence(int sampleRate);

    /// One block of `frames` frames, `recorded` or missing. Answers a change to report: true when
    /// the microphone has just counted as missing, false when it is back after that.
    std::optional<bool> observe(bool recorded, std::size_t frames);
    bool isMissing() const { return reported_; }
    void reset();

private:
    std::size_t reportAfterFrames_;
    std::size_t missingFrames_ = 0;
    bool reported_ = false;
};

}  // namespace kavrel
