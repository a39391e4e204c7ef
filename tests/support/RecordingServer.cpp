/*
 * Plays the server side of one recording by registering handlers on a test backend. The handlers
 * and the test's own calls meet in one shared State, guarded by its lock. The setters script
 * coming answers, uploads fill the set of stored chunks, the listing reports that set with its
 * gaps, and a finalise moves the reported phase on. Chunk uploads arrive through the backend's
 * fallback, which this class therefore takes over.
 */
#include "tests/support/RecordingServer.hpp"

#include <chrono>
#include <regex>
#include <utility>

namespace kavrel::test {

RecordingServer::RecordingServer(TestBackend& backend) {
    const auto state = state_;
    backend.on("POST", "/functions/v1/init-recording", [state](const RecordedRequest&) {
        std::lock_guard guard(state->lock);
        return state->initAnswer.value_or(CannedResponse::json(200, R"({"recording_id":"rec-1"})"));
    });
    backend.on("POST", "/functions/v1/list-recording-chunks", [state](const RecordedRequest&) {
        std::function<void()> hook;
        // The checks run from the strongest override down: unavailable, fixed status, queued
        // answer, then the real listing. Only the last takes the hook, so a hook set before a
        // failing listing stays for a later one.
        CannedResponse answer = [&] {
            std::lock_guard guard(state->lock);
            ++state->listings;
            if (state->listingUnavailable) return CannedResponse::json(500, R"({"error":"unavailable"})");
            if (state->listingStatus) return CannedResponse::json(*state->listingStatus, R"({"error":"listing"})");
            if (!state->listingAnswers.empty()) {
                auto queued = state->listingAnswers.front();
                state->listingAnswers.erase(state->listingAnswers.begin());
                return queued;
            }
            hook = std::exchange(state->nextListingHook, nullptr);
            nlohmann::json missing = nlohmann::json::array();
            // Chunks 1, 2 and 5 stored give a highest of 5 and missing [3, 4]. With nothing stored
            // the highest is 0, the loop does not run and both lists are empty.
            const std::int64_t highest = state->stored.empty() ? 0 : *state->stored.rbegin();
            for (std::int64_t sequence = 1; sequence < highest; ++sequence) {
                if (!state->stored.contains(sequence)) missing.push_back(sequence);
            }
            const nlohmann::json list{{"uploaded_sequences", state->stored}, {"missing", missing}};
            return CannedResponse::json(200, list.dump());
        }();
        // Called after the lambda has given up the lock, because a hook that calls lose or another
        // method of this class would otherwise lock the same mutex twice.
        if (hook) hook();
        return answer;
    });
    backend.on("POST", "/functions/v1/finalize-recording", [state](const RecordedRequest& request) {
        const auto body = request.jsonBody();
        std::lock_guard guard(state->lock);
        if (body.value("diagnostic_sync", false)) {
            state->diagnosticSyncs.push_back(body);
        } else {
            // Kept before the status is chosen, so a finalise answered with an error still turns
            // the phase to "transcribing". Diagnostic syncs neither use up the error count nor
            // change the phase.
            state->finalizeBodies.push_back(body);
            if (state->finalizeStatusCount > 0) {
                --state->finalizeStatusCount;
                return CannedResponse::json(state->finalizeStatus, R"({"message":"upstream request timeout"})");
            }
        }
        return CannedResponse::json(200, "{}");
    });
    backend.on("POST", "/functions/v1/early-speaker-mapping",
               [](const RecordedRequest&) { return CannedResponse::json(200, R"({"status":"dispatched"})"); });
    backend.on("GET", "/rest/v1/meetings", [state](const RecordedRequest& request) {
        if (request.queryValue("select") == "id") return CannedResponse::json(200, R"([{"id":"meeting-1"}])");
        std::lock_guard guard(state->lock);
        const nlohmann::json row{{"participants", state->speakerNames}, {"early_mapping_status", "done"}};
        return CannedResponse::json(200, nlohmann::json::array({row}).dump());
    });
    backend.on("POST", "/rest/v1/rpc/get_recording_status", [state](const RecordedRequest&) {
        std::lock_guard guard(state->lock);
        ++state->statusRequests;
        if (!state->statusAnswers.empty()) {
            auto answer = state->statusAnswers.front();
            state->statusAnswers.erase(state->statusAnswers.begin());
            return answer;
        }
        const nlohmann::json status{{"phase", state->finalizeBodies.empty() ? "recording" : "transcribing"}};
        return CannedResponse::json(200, status.dump());
    });
    // Routes match a whole path and each chunk has its own, so uploads are picked out by prefix
    // here.
    backend.setFallback([state](const RecordedRequest& request) {
        if (request.method == "POST" && request.path.starts_with("/storage/v1/object/recordings/")) {
            return upload(*state, request);
        }
        return CannedResponse::json(404, R"({"error":"not found"})");
    });
}

// Handles one chunk upload. The hold comes before the other checks, so token and failure settings
// changed while an upload waits apply to it once it goes on.
CannedResponse RecordingServer::upload(State& state, const RecordedRequest& request) {
    static const std::regex chunkName(R"(/chunks/(\d+)\.aac$)");
    std::smatch match;
    // A path ending in "/chunks/0007.aac" gives sequence 7; one without such an ending is refused
    // with 400 and leaves the state alone.
    if (!std::regex_search(request.path, match, chunkName)) return CannedResponse::json(400, "{}");
    const auto sequence = std::stoll(match[1]);
    std::unique_lock guard(state.lock);
    if (state.holding.contains(sequence)) {
        // Announced before waiting, so waitForHeldUpload can return while this upload is parked.
        // The wait gives up the lock meanwhile, which lets the test call releaseUploads.
        state.heldNow.insert(sequence);
        state.holdChanged.notify_all();
        state.holdChanged.wait_for(guard, std::chrono::seconds(10), [&] { return !state.holding.contains(sequence); });
        state.heldNow.erase(sequence);
    }
    // A request without the header compares unequal as well and gets 401.
    if (state.requiredAuthorization && request.header("Authorization") != state.requiredAuthorization) {
        return CannedResponse::json(401, R"({"error":"jwt expired"})");
    }
    if (state.failing.contains(sequence)) {
        return state.failingStatus == 500 ? CannedResponse::json(500, R"({"error":"storage down"})")
                                          : CannedResponse::text(state.failingStatus, "upstream unavailable");
    }
    // With a count of 2, the first two uploads bring it to 1 and 0, and the third is stored. An
    // upload refused by the checks above uses up none of the count.
    if (auto first = state.failFirst.find(sequence); first != state.failFirst.end() && first->second > 0) {
        --first->second;
        return CannedResponse::json(500, R"({"error":"storage busy"})");
    }
    // Reached only by accepted uploads. A repeat replaces the bytes and raises the count, while
    // the set stays as it is.
    state.stored.insert(sequence);
    state.bodies[sequence] = request.body;
    ++state.uploads[sequence];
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

void RecordingServer::queueListingAnswer(CannedResponse answer) {
    std::lock_guard guard(state_->lock);
    state_->listingAnswers.push_back(std::move(answer));
}

void RecordingServer::onNextListing(std::function<void()> hook) {
    std::lock_guard guard(state_->lock);
    state_->nextListingHook = std::move(hook);
}

// Replaces the whole set: after a change from 1 and 2 to 2 alone, a waiting upload of 1 goes on
// and 2 stays held.
void RecordingServer::holdUploadsOf(std::set<std::int64_t> sequences) {
    std::lock_guard guard(state_->lock);
    state_->holding = std::move(sequences);
    state_->holdChanged.notify_all();
}

bool RecordingServer::waitForHeldUpload(std::int64_t sequence) const {
    std::unique_lock guard(state_->lock);
    return state_->holdChanged.wait_for(guard, std::chrono::seconds(10),
                                        [&] { return state_->heldNow.contains(sequence); });
}

void RecordingServer::failUploadsOf(std::set<std::int64_t> sequences, int status) {
    std::lock_guard guard(state_->lock);
    state_->failing = std::move(sequences);
    state_->failingStatus = status;
}

void RecordingServer::failFirstUploadsOf(std::int64_t sequence, int count) {
    std::lock_guard guard(state_->lock);
    state_->failFirst[sequence] = count;
}

void RecordingServer::setListingStatus(std::optional<int> status) {
    std::lock_guard guard(state_->lock);
    state_->listingStatus = status;
}

void RecordingServer::requireAuthorization(std::optional<std::string> value) {
    std::lock_guard guard(state_->lock);
    state_->requiredAuthorization = std::move(value);
}

std::map<std::int64_t, std::string> RecordingServer::chunkBodies() const {
    std::lock_guard guard(state_->lock);
    return state_->bodies;
}

std::map<std::int64_t, int> RecordingServer::uploadCounts() const {
    std::lock_guard guard(state_->lock);
    return state_->uploads;
}

void RecordingServer::setListingUnavailable(bool unavailable) {
    std::lock_guard guard(state_->lock);
    state_->listingUnavailable = unavailable;
}

// The upload count stays. Of chunks 1 to 3, losing 2 makes the listing report [2] as missing, but
// losing 3 leaves no gap, since the highest is then 2.
void RecordingServer::lose(std::int64_t sequence) {
    std::lock_guard guard(state_->lock);
    state_->stored.erase(sequence);
    state_->bodies.erase(sequence);
}

// Marks a chunk as stored without bytes or an upload count, so chunkBodies and uploadCounts do not
// show it. It does not delay uploads; holdUploadsOf does that.
void RecordingServer::hold(std::int64_t sequence) {
    std::lock_guard guard(state_->lock);
    state_->stored.insert(sequence);
}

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

// After a call with 504 and 2, the next two finalises get 504 and the third 200. A new call
// replaces what is left of the old count.
void RecordingServer::answerFinalizesWith(int status, int count) {
    std::lock_guard guard(state_->lock);
    state_->finalizeStatus = status;
    state_->finalizeStatusCount = count;
}

void RecordingServer::queueStatusAnswer(CannedResponse answer) {
    std::lock_guard guard(state_->lock);
    state_->statusAnswers.push_back(std::move(answer));
}

int RecordingServer::statusRequests() const {
    std::lock_guard guard(state_->lock);
    return state_->statusRequests;
}

int RecordingServer::listings() const {
    std::lock_guard guard(state_->lock);
    return state_->listings;
}

}  // namespace kavrel::test
