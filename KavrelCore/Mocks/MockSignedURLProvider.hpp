#pragma once

#include "KavrelCore/Recording/SignedURLProvider.hpp"

#include <atomic>

namespace kavrel {

/// Upload addresses of mock mode: "https://mock-storage.kavrey.invalid/upload/", the recording
/// id with "/" and ":" turned into "_", "/" and the sequence. The secret is not checked.
/// Lock-free: the failure countdown is lowered atomically.
class MockSignedURLProvider final : public SignedURLProvider {
public:
    MockSignedURLProvider() = default;

    /// The next `count` requests fail with `APIError::http` of the fail status (for tests and
    /// demonstrations).
    void setFailuresBeforeSuccess(int count) { failuresBeforeSuccess_.store(count); }
    /// The status of those failures; 500 unless set.
    void setFailStatus(int status) { failStatus_.store(status); }

    std::expected<std::vector<SignedUploadURL>, APIError> fetchSignedURLs(const std::string& recordingId,
                                                                          const std::string& recordingSecret,
                                                                          std::int64_t startSequence,
                                                                          std::int64_t count) override;

private:
    std::atomic<int> failuresBeforeSuccess_{0};
    std::atomic<int> failStatus_{500};
};

}  // namespace kavrel
