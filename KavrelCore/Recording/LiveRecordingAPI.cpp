/*
 * Turns recording operations into calls of named backend functions and reads of the "meetings"
 * table, and turns the answers into typed results. Most operations pass a client error on;
 * `initRecording` sorts it into its own failure type, and `listRecordingChunks` has no error to
 * return, so it folds failures into flags or an empty result. Answers that steer later work are
 * checked before they leave: the recording id for its characters, the chunk lists for shape and
 * range. Table reads go through `firstRow`, which treats an unusable answer like an absent row.
 */
#include "KavrelCore/Recording/LiveRecordingAPI.hpp"

#include "KavrelCore/Support/IntegerText.hpp"

#include "KavrelCore/Recording/RecordingIdCheck.hpp"
#include "KavrelCore/Recording/RecordingLimits.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Recording/WireJSON.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kavrel {

namespace {

using AuthMode = SupabaseFunctionClient::AuthMode;

// Time limits handed to the function client with each request; the table reads in this file pass
// none.
constexpr double initTimeout = 10;
constexpr double listTimeout = 15;
constexpr double finalizeTimeout = 30;
constexpr double diagnosticSyncTimeout = 15;
constexpr double earlyMappingTimeout = 15;

// The answer of "early-speaker-mapping".
struct EarlyMappingResponse {
    // Both members are optional, so an answer that carries neither still decodes, and
    // `triggerEarlySpeakerMapping` then reports a dispatch without status or reason.
    std::optional<std::string> status;
    std::optional<std::string> reason;
};

void from_json(const nlohmann::json& json, EarlyMappingResponse& response) {
    response.status = WireJSON::optionalText(json, "status");
    response.reason = WireJSON::optionalText(json, "reason");
}

// Views the bytes as text without copying them, which holds because `body` outlives the parse. The
// reason for a parse failure is dropped: callers learn only that there is nothing to read.
std::optional<nlohmann::json> parseBody(const Bytes& body) {
    auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!json) return std::nullopt;
    return std::move(*json);
}

// The first row of a table answer, when the answer is a non-empty array of objects.
std::optional<nlohmann::json> firstRow(const Bytes& body) {
    const auto json = parseBody(body);
    if (!json || !json->is_array() || json->empty()) return std::nullopt;
    for (const auto& row : *json) {
        // One element that is no object spoils the whole answer: `[{"id":"a"}, 5]` gives nothing,
        // although its first row could be read.
        if (!row.is_object()) return std::nullopt;
    }
    return json->front();
}

}  // namespace

LiveRecordingAPI::LiveRecordingAPI(std::shared_ptr<SupabaseFunctionClient> functions,
                                   std::shared_ptr<SupabaseRestClient> rest, std::shared_ptr<CoreLogger> logger)
    : functions_(std::move(functions)), rest_(std::move(rest)), logger_(std::move(logger)) {}

std::expected<InitRecordingResponse, InitRecordingFailure> LiveRecordingAPI::initRecording(
    const InitRecordingRequest& request) {
    // The client decodes the body through `from_json`, so an answer without a usable
    // "recording_id" already arrives here as an error and takes the `default` branch below.
    auto answer = functions_->post<InitRecordingResponse>("init-recording", nlohmann::json(request), true,
                                                          AuthMode::required, {}, initTimeout);
    if (!answer) {
        const auto& error = answer.error();
        switch (error.kind()) {
        case APIError::Kind::http:
            // The dereference relies on each error of kind `http` carrying a status.
            return std::unexpected(InitRecordingError::backend(*error.httpStatus(), error.errorCode(), error.message()));
        case APIError::Kind::network:
        case APIError::Kind::timeout:
            // A timeout is reported as a network failure too, so the caller cannot tell the two
            // apart.
            return std::unexpected(InitRecordingError::network());
        default:
            return std::unexpected(error);
        }
    }
    if (!RecordingIdCheck::isValid(answer->recordingId)) {
        return std::unexpected(APIError::decoding("init-recording: recording id refused: it may only hold letters, "
                                                  "digits, '_', '-' and ':'"));
    }
    return std::move(*answer);
}

ChunkReconciliation LiveRecordingAPI::listRecordingChunks(const std::string& recordingId) {
    const auto body = functions_->postRaw("list-recording-chunks", nlohmann::json{{"recording_id", recordingId}}, true,
                                          AuthMode::required, {}, listTimeout, true);
    if (!body) {
        ChunkReconciliation unanswered;
        // An error without a status compares unequal to 404, so a transport failure does not mark
        // the function as unsupported.
        unanswered.listUnsupported = body.error().httpStatus() == 404;
        unanswered.signInRequired = body.error().kind() == APIError::Kind::unauthenticated;
        return unanswered;
    }
    const auto json = parseBody(*body);
    if (!json || !json->is_object()) return {};
    // Gives null for an absent key, but a valid pointer for a key whose value is JSON null. The
    // pointers lead into `json` and must not outlive it.
    const auto member = [&](const char* key) -> const nlohmann::json* {
        const auto it = json->find(key);
        return it == json->end() ? nullptr : &*it;
    };
    // Only a list can say what the server holds: an answer without one (absent, null, a text, an
    // object) says nothing, and must never read as "the server holds no chunk".
    const auto* uploaded = member("uploaded_sequences");
    const auto* missing = member("missing");
    // "uploaded_sequences" has to be an array, while "missing" may be absent or null and then
    // reads as an empty list. A "missing" of another type refuses the whole answer, even when the
    // uploaded list is fine.
    if (!uploaded || !uploaded->is_array() || (missing && !missing->is_array() && !missing->is_null())) {
        if (logger_) logger_->warn("list-recording-chunks answer refused: it holds no list of uploaded sequences");
        return {};
    }
    ChunkReconciliation answer{sequenceList(uploaded), sequenceList(missing), true};
    // Only an empty list says "none": a list that names something, but no chunk a recording can
    // have (0 and below, or no numbers at all), says nothing that can be read.
    const auto namesNoChunk = [](const nlohmann::json* list, const std::vector<std::int64_t>& read) {
        return list && list->is_array() && !list->empty() &&
               std::none_of(read.begin(), read.end(), [](std::int64_t sequence) { return sequence >= 1; });
    };
    // Compares the raw list with what `sequenceList` read from it: `[]` passes as "none", `["x",
    // 0]` is read as `[0]` and refused, and `[0, 3]` passes because 3 is a possible chunk.
    if (namesNoChunk(uploaded, answer.uploadedSequences) || namesNoChunk(missing, answer.missing)) {
        if (logger_) logger_->warn("list-recording-chunks answer refused: a list names no chunk a recording can have");
        return {};
    }
    // Sequences drive loops and allocations further on: a count no recording can reach means
    // the answer is corrupt.
    for (const auto* list : {&answer.uploadedSequences, &answer.missing}) {
        for (const auto sequence : *list) {
            if (sequence > RecordingLimits::maxChunkSequence) {
                if (logger_) {
                    logger_->warn("list-recording-chunks answer refused: sequence " + std::to_string(sequence) +
                                  " is beyond what a recording can hold");
                }
                return {};
            }
        }
    }
    return answer;
}

// Order and duplicates stay as the answer gave them; range checks on the values are left to
// `listRecordingChunks`.
std::vector<std::int64_t> LiveRecordingAPI::sequenceList(const nlohmann::json* value) {
    std::vector<std::int64_t> sequences;
    if (!value || !value->is_array()) return sequences;
    for (const auto& element : *value) {
        if (element.is_number_integer()) {
            // Without this check a number above the signed range would wrap on conversion:
            // 9223372036854775808 would turn into a negative sequence.
            if (element.is_number_unsigned() && element.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
                continue;
            }
            sequences.push_back(element.get<std::int64_t>());
        } else if (element.is_number_float()) {
            const double number = std::trunc(element.get<double>());
            // Converting a double outside the 64-bit range is undefined, so the range is tested
            // first. The lower bound, -2^63, fits and is included; the upper one, 2^63, is one
            // more than the largest value and is excluded. Thus 3.9 gives 3, and 1e19 is skipped.
            if (std::isfinite(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
                sequences.push_back(static_cast<std::int64_t>(number));
            }
        } else if (element.is_string()) {
            if (auto parsed = parseInteger(UnicodeText::trimmed(element.get<std::string>(), UnicodeText::TrimSet::whitespace))) {
                sequences.push_back(*parsed);
            }
        }
    }
    return sequences;
}

std::expected<void, APIError> LiveRecordingAPI::finalizeRecording(const FinalizePayload& payload) {
    auto answer = functions_->postRaw("finalize-recording", nlohmann::json(payload), true, AuthMode::required, {},
                                      finalizeTimeout);
    // Only success or failure counts; the body of a successful answer is not read.
    if (!answer) return std::unexpected(answer.error());
    return {};
}

std::expected<void, APIError> LiveRecordingAPI::diagnosticSync(const std::string& recordingId,
                                                               const std::string& userId,
                                                               const DiagnosticsPayload& diagnostics) {
    // Goes to the same backend function as `finalizeRecording`, but with a body of its own, marked
    // by "diagnostic_sync", and half the time limit.
    const nlohmann::json body{
        {"recording_id", recordingId}, {"user_id", userId}, {"diagnostic_sync", true}, {"diagnostics", diagnostics}};
    auto answer = functions_->postRaw("finalize-recording", body, true, AuthMode::required, {}, diagnosticSyncTimeout);
    if (!answer) return std::unexpected(answer.error());
    return {};
}

std::expected<std::optional<std::string>, APIError> LiveRecordingAPI::resolveMeetingId(const std::string& recordingId) {
    const auto body = rest_->select("meetings", "id", {{"recording_id", "eq." + recordingId}}, 1);
    if (!body) return std::unexpected(body.error());
    const auto row = firstRow(*body);
    // No row, an unreadable answer and an id that is no string all count as success holding
    // nothing. Only a failed request is an error, so the caller can tell "no meeting found" from
    // "could not ask".
    if (!row) return std::optional<std::string>{};
    const auto id = row->find("id");
    if (id == row->end() || !id->is_string()) return std::optional<std::string>{};
    return std::optional<std::string>(id->get<std::string>());
}

std::expected<EarlyMappingDispatch, APIError> LiveRecordingAPI::triggerEarlySpeakerMapping(const std::string& meetingId) {
    // Passes no auth mode, where the other function calls of this class pass `required`.
    auto answer = functions_->post<EarlyMappingResponse>("early-speaker-mapping",
                                                         nlohmann::json{{"meeting_id", meetingId}, {"on_demand", true}},
                                                         true, std::nullopt, {}, earlyMappingTimeout);
    if (!answer) return std::unexpected(answer.error());
    return EarlyMappingDispatch{answer->status, answer->reason};
}

std::expected<MeetingMappingRow, APIError> LiveRecordingAPI::fetchMeetingMapping(const std::string& meetingId) {
    const auto body = rest_->select("meetings", "participants,early_mapping_status", {{"id", "eq." + meetingId}}, 1);
    if (!body) return std::unexpected(body.error());
    MeetingMappingRow mapping;
    const auto row = firstRow(*body);
    // An absent row is no error: the caller gets a mapping without names and without a status.
    if (!row) return mapping;
    if (const auto participants = row->find("participants"); participants != row->end() && participants->is_array()) {
        for (const auto& name : *participants) {
            // Trimming serves only the test for blank names. A name is kept as it was sent, so "
            // Ann " keeps its spaces while "  " is left out.
            if (name.is_string() && !UnicodeText::trimmed(name.get<std::string>(), UnicodeText::TrimSet::whitespace).empty()) {
                mapping.participants.push_back(name.get<std::string>());
            }
        }
    }
    if (const auto status = row->find("early_mapping_status"); status != row->end() && status->is_string()) {
        mapping.earlyMappingStatus = status->get<std::string>();
    }
    return mapping;
}

}  // namespace kavrel
