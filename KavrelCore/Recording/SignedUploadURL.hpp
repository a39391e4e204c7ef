#pragma once

#include <cstdint>
#include <string>

namespace kavrel {

/// A pre-signed address the backend made for one chunk of one recording.
struct SignedUploadURL {
    std::int64_t sequence = 0;
    std::string url;

    bool operator==(const SignedUploadURL&) const = default;
};

}  // namespace kavrel
