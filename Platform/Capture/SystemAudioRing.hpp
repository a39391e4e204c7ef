#pragma once

#include "Platform/Audio/SampleRing.hpp"

#include <cstddef>
#include <span>

namespace kavrel {

/// System-sound samples (48 kHz mono) waiting for the next microphone buffer to take them, first
/// in, first out. Not locked: its owner does.
///
/// On the path with two captures the two clocks differ a little, and nothing else brings them
/// together: what the system side delivers in excess piles up here, so once more than `maxLag`
/// is left after a microphone buffer took its share, the oldest samples go until `targetLag`
/// remains. What it delivers too little leaves the rest of a microphone buffer without system
/// sound (silence fills the gap). Whatever happens, it never holds more than `capacity`.
class SystemAudioRing {
public:
    static constexpr std::size_t defaultCapacity = 192000;  // 4 s
    static constexpr std::size_t maxLag = 14400;            // 300 ms
    static constexpr std::size_t targetLag = 7200;          // 150 ms

    explicit SystemAudioRing(std::size_t capacity = defaultCapacity) : samples_(capacity) {}

    void append(std::span<const float> samples);
    /// Adds the waiting samples to the start of `buffer` (each sum limited to −1…1) and drops
    /// them; what does not fit waits for the next buffer, within the lag above.
    void mixInto(std::span<float> buffer);
    void clear() { samples_.clear(); }
    std::size_t size() const { return samples_.size(); }
    float front() const { return samples_.front(); }

private:
    SampleRing samples_;
};

}  // namespace kavrel
