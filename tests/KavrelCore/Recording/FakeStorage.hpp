#pragma once

#include "tests/support/TestBackend.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

/// The backend's side of chunk uploads on a `TestBackend`: "generate-upload-urls" hands out
/// addresses "<addressBase>/upload/<recording>/<sequence>", and chunks arrive by PUT on those or
/// by POST into "storage/v1/object/recordings/<recording>/chunks/<file>". Like the real storage,
/// a PUT of a chunk it already holds answers 409; a POST overwrites.
///
/// A test may script answers (`answer`), refuse address batches (`batchAnswer`) and close a
/// gate that holds uploads until opened.
class FakeStorage {
public:
    /// A status to answer instead of storing, or nothing to store normally. Called with the
    /// recording, the sequence and how many times this chunk arrived before.
    using Script = std::function<std::optional<int>(const std::string& recording, std::int64_t sequence, int earlier)>;

    /// Answers the backend's requests from now on; the backend keeps the storage alive while
    /// its handlers may run. `addressBase` starts the handed-out addresses (the backend's, or a
    /// proxy's).
    static std::shared_ptr<FakeStorage> install(TestBackend& backend, std::string addressBase);
    explicit FakeStorage(std::string addressBase) : addressBase_(std::move(addressBase)) {}

    void setScript(Script script);
    /// A status for every batch request instead of the addresses (nothing: hand them out).
    void setBatchAnswer(std::optional<int> status);
    /// Addresses for sequences listed here are replaced by this text in batches.
    void setAddressOverride(std::function<std::optional<std::string>(std::int64_t)> override);

    /// Chunk POSTs with another "Authorization" are answered 401 (nothing: any is taken).
    void requireAuthorization(std::optional<std::string> value);
    /// The storage loses a chunk it held, as a failing store can.
    void forget(const std::string& recording, std::int64_t sequence);

    /// While closed, uploads wait (after arriving) until the gate opens.
    void closeGate();
    void openGate();
    /// The most uploads that waited or were handled at the same time.
    int maxConcurrentUploads() const;

    /// How many times the chunk was stored (by the first PUT or any POST); 409s do not count.
    int storedCount(const std::string& recording, std::int64_t sequence) const;
    std::optional<std::string> storedBody(const std::string& recording, std::int64_t sequence) const;
    /// Every sequence stored at least once, ascending.
    std::vector<std::int64_t> storedSequences(const std::string& recording) const;
    /// Upload requests (PUT and POST) in arrival order, as (recording, sequence).
    std::vector<std::pair<std::string, std::int64_t>> arrivals() const;
    int batchRequests() const;

private:
    CannedResponse handle(const RecordedRequest& request);
    CannedResponse batch(const RecordedRequest& request);
    CannedResponse upload(const std::string& recording, std::int64_t sequence, const RecordedRequest& request,
                          bool overwrite);

    std::string addressBase_;
    mutable std::mutex lock_;
    std::condition_variable gateChanged_;
    bool gateOpen_ = true;
    int active_ = 0;
    int maxActive_ = 0;
    Script script_;
    std::optional<std::string> requiredAuthorization_;
    std::optional<int> batchAnswer_;
    std::function<std::optional<std::string>(std::int64_t)> addressOverride_;
    std::map<std::pair<std::string, std::int64_t>, int> arrivalsPerChunk_;
    std::map<std::pair<std::string, std::int64_t>, int> stored_;
    std::map<std::pair<std::string, std::int64_t>, std::string> bodies_;
    std::vector<std::pair<std::string, std::int64_t>> arrivals_;
    int batchRequests_ = 0;
};

}  // namespace kavrel::test
