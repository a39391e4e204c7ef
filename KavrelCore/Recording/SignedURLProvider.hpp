#pragma once

#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Recording/SignedUploadURL.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kavrel {

/// Where the upload worker gets pre-signed addresses, a batch at a time. Blocks.
class SignedURLProvider {
public:
    virtual ~SignedURLProvider() = default;
    /// Addresses for the `count` chunks from `startSequence` on, in the answer's order.
    virtual std::expected<std::vector<SignedUploadURL>, APIError> fetchSignedURLs(const std::string& recordingId,
                                                                                  const std::string& recordingSecret,
                                                                                  std::int64_t startSequence,
                                                                                  std::int64_t count) = 0;
};

}  // namespace kavrel
