#pragma once

#include <cstdint>
#include <string>

namespace kavrel {

/// A chunk the upload worker gave up on (or could not store), with the last error text.
struct FailedChunk {
    std::int64_t sequence = 0;
    std::string message;

    bool operator==(const FailedChunk&) const = default;
};

}  // namespace kavrel
