#pragma once

#include "tests/support/TestBackend.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavrel::test {

/// The backend of one recording on a test backend: "init-recording", the chunk uploads into
/// storage, "list-recording-chunks", "finalize-recording" (and the diagnostic sync), the
/// speaker mapping and the meeting row. Chunks the server holds are kept per sequence; a test
/// can make chunk uploads and chunk listings fail. Thread-safe.
class RecordingServer {
public:
    explicit RecordingServer(TestBackend& backend);

    void setInitAnswer(CannedResponse answer);
    void setSpeakerNames(std::vector<std::string> names);
    /// Uploads of these sequences answer 500.
    void failUploadsOf(std::set<std::int64_t> sequences);
    /// The chunk listing answers 500 while set.
    void setListingUnavailable(bool unavailable);
    /// Forgets a chunk the server held (a lost object).
    void lose(std::int64_t sequence);
    void hold(std::int64_t sequence);

    std::set<std::int64_t> storedChunks() const;
    std::vector<nlohmann::json> finalizeBodies() const;
    std::vector<nlohmann::json> diagnosticSyncs() const;
    int listings() const;

private:
    // Shared with the backend's handlers, which may outlive this object by a moment.
    struct State {
        std::mutex lock;
        std::optional<CannedResponse> initAnswer;
        std::vector<std::string> speakerNames{"Bob", "Carla"};
        std::set<std::int64_t> failing;
        std::set<std::int64_t> stored;
        bool listingUnavailable = false;
        int listings = 0;
        std::vector<nlohmann::json> finalizeBodies;
        std::vector<nlohmann::json> diagnosticSyncs;
    };
    static CannedResponse upload(State& state, const RecordedRequest& request);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kavrel::test
