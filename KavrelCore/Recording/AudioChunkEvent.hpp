#pragma once

#include <cstdint>

namespace kavrel {

/// One chunk that was encoded and already handed to the upload worker.
struct AudioChunkEvent {
    std::int64_t sequence = 0;  ///< 1 for the first chunk of a recording
    std::int64_t bytes = 0;
    bool isFinal = false;       ///< only the chunk flushed by `stop()`
    double sampleRate = 0;      ///< Hz
    int channels = 0;

    bool operator==(const AudioChunkEvent&) const = default;
};

}  // namespace kavrel
