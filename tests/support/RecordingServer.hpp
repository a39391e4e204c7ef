#pragma once

#include "tests/support/TestBackend.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavrel::test {

/// The backend of one recording on a test backend: "init-recording", the chunk uploads into
/// storage, "list-recording-chunks" (its "missing" are the gaps below the highest chunk held),
/// "finalize-recording" (and the diagnostic sync), the speaker mapping, the meeting row and
/// "get_recording_status" (`recording` until a finalise arrived, then `transcribing`).
/// Chunks the server holds are kept per sequence with their bytes; a test can make chunk
/// uploads and chunk listings fail, lose chunks, and demand a token. Thread-safe.
class RecordingServer {
public:
    explicit RecordingServer(TestBackend& backend);

    void setInitAnswer(CannedResponse answer);
    void setSpeakerNames(std::vector<std::string> names);
    /// Uploads of these sequences answer `status`: 500 for a storage fault, 502, 503 or 504
    /// for a gateway that cannot reach the backend.
    void failUploadsOf(std::set<std::int64_t> sequences, int status = 500);
    /// The first `count` uploads of `sequence` answer 500.
    void failFirstUploadsOf(std::int64_t sequence, int count);
    /// The chunk listing answers 500 while set.
    void setListingUnavailable(bool unavailable);
    /// The chunk listing answers with this status (404: no such function) while set.
    void setListingStatus(std::optional<int> status);
    /// Chunk uploads with another "Authorization" answer 401 (nothing: any is taken).
    void requireAuthorization(std::optional<std::string> value);
    /// The next chunk listings answer these, in order, before the usual answer.
    void queueListingAnswer(CannedResponse answer);
    /// `hook` runs once, in the next chunk listing that answers normally, after its answer was
    /// made and before it is sent: the answer is then a moment old.
    void onNextListing(std::function<void()> hook);
    /// Uploads of these sequences wait (10 s at most) until `releaseUploads` before they are
    /// taken; the empty set lets them all go at once.
    void holdUploadsOf(std::set<std::int64_t> sequences);
    void releaseUploads() { holdUploadsOf({}); }
    /// Waits (10 s at most) until an upload of `sequence` is held; false when none came.
    bool waitForHeldUpload(std::int64_t sequence) const;
    /// Forgets a chunk the server held (a lost object).
    void lose(std::int64_t sequence);
    /// The next `count` finalise requests are carried out, then answered with `status`: a
    /// gateway that gave up on the function while it ran on.
    void answerFinalizesWith(int status, int count = 1);
    /// The next "get_recording_status" answers are these, in order, before the usual one.
    void queueStatusAnswer(CannedResponse answer);
    void hold(std::int64_t sequence);

    std::set<std::int64_t> storedChunks() const;
    /// The bytes of each chunk held, by sequence.
    std::map<std::int64_t, std::string> chunkBodies() const;
    /// Accepted uploads per sequence (a lost chunk sent again counts twice).
    std::map<std::int64_t, int> uploadCounts() const;
    std::vector<nlohmann::json> finalizeBodies() const;
    std::vector<nlohmann::json> diagnosticSyncs() const;
    int listings() const;
    int statusRequests() const;

private:
    // Shared with the backend's handlers, which may outlive this object by a moment.
    struct State {
        std::mutex lock;
        std::optional<CannedResponse> initAnswer;
        std::vector<std::string> speakerNames{"Bob", "Carla"};
        std::set<std::int64_t> failing;
        int failingStatus = 500;
        std::vector<CannedResponse> listingAnswers;
        std::function<void()> nextListingHook;
        std::set<std::int64_t> holding;
        std::set<std::int64_t> heldNow;
        std::condition_variable holdChanged;
        std::map<std::int64_t, int> failFirst;
        std::set<std::int64_t> stored;
        std::map<std::int64_t, std::string> bodies;
        std::map<std::int64_t, int> uploads;
        std::optional<std::string> requiredAuthorization;
        bool listingUnavailable = false;
        std::optional<int> listingStatus;
        int listings = 0;
        int statusRequests = 0;
        std::vector<nlohmann::json> finalizeBodies;
        int finalizeStatus = 200;
        int finalizeStatusCount = 0;
        std::vector<nlohmann::json> diagnosticSyncs;
        std::vector<CannedResponse> statusAnswers;
    };
    static CannedResponse upload(State& state, const RecordedRequest& request);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kavrel::test
