#pragma once

#include <cstddef>
#include <deque>
#include <span>

namespace kavrel {

/// System-sound samples (48 kHz mono) waiting for the next microphone buffer to take them:
/// first in, first out, at most `capacity` samples (the oldest go). Not locked: its owner does.
class SystemAudioRing {
public:
    static constexpr std::size_t defaultCapacity = 192000;

    explicit SystemAudioRing(std::size_t capacity = defaultCapacity) : capacity_(capacity) {}

    void append(std::span<const float> samples);
    /// Adds the waiting samples to the start of `buffer` (each sum limited to −1…1) and drops
    /// them; what does not fit waits for the next buffer.
    void mixInto(std::span<float> buffer);
    void clear() { samples_.clear(); }
    std::size_t size() const { return samples_.size(); }
    float front() const { return samples_.front(); }

private:
    std::size_t capacity_;
    std::deque<float> samples_;
};

}  // namespace kavrel
