#pragma once

#include "KavrelCore/Mocks/MockBackend.hpp"
#include "KavrelCore/Networking/HTTPClient.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace kavrel {

/// The one HTTP client of mock mode (upload worker, function client, table client).
///
/// Storage requests (host containing "mock-storage", or a path containing
/// "/storage/v1/object/") are chunk uploads: the sequence comes from the last path component
/// (".aac" removed), the recording key from the component before it (signed addresses) or the
/// third from the end (storage paths), and the chunk is kept in `MockBackend`. Every other
/// request answers 404. Answers: 200 recorded, 409 recorded but a conflict sequence, 400 no
/// usable sequence or recording key, 500 a failure switch or a chunk that could not be kept;
/// always with an empty body, never a transport failure.
class MockUploadHTTPClient final : public HTTPClient {
public:
    explicit MockUploadHTTPClient(std::shared_ptr<MockBackend> backend);

    std::expected<HTTPResponse, TransportError> send(const HTTPRequest& request) override;

    // Failure switches for tests and demonstrations; the application never sets them.

    /// The next `count` uploads of `sequence` answer 500 and are not kept.
    void setFailuresPerSequence(std::int64_t sequence, int count);
    /// Every storage request answers 500.
    void setAlwaysFail(bool alwaysFail);
    /// Uploads of these sequences are kept but answer 409.
    void setConflictSequences(std::set<std::int64_t> sequences);

private:
    std::shared_ptr<MockBackend> backend_;
    std::mutex lock_;
    std::map<std::int64_t, int> failuresPerSequence_;
    bool alwaysFail_ = false;
    std::set<std::int64_t> conflictSequences_;
};

}  // namespace kavrel
