/*
 * Plays the server's part for one recording by installing handlers on a test backend. An upload
 * adds its sequence to the stored set, the chunk listing reports that set, and finalize requests
 * are kept for the test to read. Handlers and the object's own methods work on one shared state
 * under one mutex, so a test can change the server's behaviour while requests are running.
 */
#include "tests/KavrelCore/Coordinator/RecordingServer.hpp"

#include <regex>

namespace kavrel::test {

RecordingServer::RecordingServer(TestBackend& backend) {
    // The handlers copy this pointer instead of capturing the object, which keeps the state alive
    // for as long as a handler exists.
    const auto state = state_;
    backend.on("POST", "/functions/v1/init-recording", [state](const RecordedRequest&) {
        std::lock_guard guard(state->lock);
        // Copied out, not used up: an answer set by a test is given to every later init request
        // too.
        return state->initAnswer.value_or(CannedResponse::json(200, R"({"recording_id":"rec-1"})"));
    });
    backend.on("POST", "/functions/v1/list-recording-chunks", [state](const RecordedRequest&) {
        std::lock_guard guard(state->lock);
        // Counted before the failure check, so listings that answer 500 are included in
        // listings().
        ++state->listings;
        if (state->listingUnavailable) return CannedResponse::json(500, R"({"error":"unavailable"})");
        // The missing list is left empty even when there are gaps; the client has to find them
        // from the stored sequences, which the set delivers sorted and without duplicates.
        const nlohmann::json answer{{"uploaded_sequences", state->stored}, {"missing", nlohmann::json::array()}};
        return CannedResponse::json(200, answer.dump());
    });
    backend.on("POST", "/functions/v1/finalize-recording", [state](const RecordedRequest& request) {
        const auto body = request.jsonBody();
        std::lock_guard guard(state->lock);
        // A body without the flag counts as a real finalize, so the two lists never share a
        // request.
        if (body.value("diagnostic_sync", false)) {
            state->diagnosticSyncs.push_back(body);
        } else {
            state->finalizeBodies.push_back(body);
        }
        return CannedResponse::json(200, "{}");
    });
    backend.on("POST", "/functions/v1/early-speaker-mapping",
               [](const RecordedRequest&) { return CannedResponse::json(200, R"({"status":"dispatched"})"); });
    backend.on("GET", "/rest/v1/meetings", [state](const RecordedRequest& request) {
        // Two queries use this path: one that selects just the id, to find the meeting, and others
        // that read the speaker names.
        if (request.queryValue("select") == "id") return CannedResponse::json(200, R"([{"id":"meeting-1"}])");
        std::lock_guard guard(state->lock);
        const nlohmann::json row{{"participants", state->speakerNames}, {"early_mapping_status", "done"}};
        return CannedResponse::json(200, nlohmann::json::array({row}).dump());
    });
    // Upload paths differ per chunk, so they are matched by prefix here rather than registered one
    // by one.
    backend.setFallback([state](const RecordedRequest& request) {
        if (request.method == "POST" && request.path.starts_with("/storage/v1/object/recordings/")) {
            return upload(*state, request);
        }
        return CannedResponse::json(404, R"({"error":"not found"})");
    });
}

// Takes the lock itself, and std::mutex is not recursive, so callers must not hold it. A path
// ending in /chunks/12.aac yields sequence 12; other names get a 400 and store nothing.
CannedResponse RecordingServer::upload(State& state, const RecordedRequest& request) {
    static const std::regex chunkName(R"(/chunks/(\d+)\.aac$)");
    std::smatch match;
    if (!std::regex_search(request.path, match, chunkName)) return CannedResponse::json(400, "{}");
    const auto sequence = std::stoll(match[1]);
    std::lock_guard guard(state.lock);
    // Checked before storing, so a failed upload leaves no trace. A chunk stored earlier stays,
    // even if its sequence is made to fail later.
    if (state.failing.contains(sequence)) return CannedResponse::json(500, R"({"error":"storage down"})");
    state.stored.insert(sequence);
    return CannedResponse::json(200, R"({"Key":"ok"})");
}

void RecordingServer::setInitAnswer(CannedResponse answer) {
    std::lock_guard guard(state_->lock);
    state_->initAnswer = std::move(answer);
}

void RecordingServer::setSpeakerNames(std::vector<std::string> names) {
    std::lock_guard guard(state_->lock);
    state_->speakerNames = std::move(names);
}

// Replaces the earlier set; an empty one lets all uploads through again.
void RecordingServer::failUploadsOf(std::set<std::int64_t> sequences) {
    std::lock_guard guard(state_->lock);
    state_->failing = std::move(sequences);
}

void RecordingServer::setListingUnavailable(bool unavailable) {
    std::lock_guard guard(state_->lock);
    state_->listingUnavailable = unavailable;
}

void RecordingServer::lose(std::int64_t sequence) {
    std::lock_guard guard(state_->lock);
    state_->stored.erase(sequence);
}

void RecordingServer::hold(std::int64_t sequence) {
    std::lock_guard guard(state_->lock);
    state_->stored.insert(sequence);
}

// Returns a copy made under the lock, so the caller can go through it while uploads continue.
std::set<std::int64_t> RecordingServer::storedChunks() const {
    std::lock_guard guard(state_->lock);
    return state_->stored;
}

std::vector<nlohmann::json> RecordingServer::finalizeBodies() const {
    std::lock_guard guard(state_->lock);
    return state_->finalizeBodies;
}

std::vector<nlohmann::json> RecordingServer::diagnosticSyncs() const {
    std::lock_guard guard(state_->lock);
    return state_->diagnosticSyncs;
}

int RecordingServer::listings() const {
    std::lock_guard guard(state_->lock);
    return state_->listings;
}

}  // namespace kavrel::test
