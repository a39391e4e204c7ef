/*
 * Writes the diagnostics as one JSON object and reads them back, with the log entries and the
 * summary converted by their own functions. Optional members take a separate path in both
 * directions, so absence survives a round trip.
 */
#include "KavrelCore/Recording/DiagnosticsPayload.hpp"

#include "KavrelCore/Recording/WireJSON.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const DiagnosticsPayload& payload) {
    // An empty chunk list or diary is still written, as an empty array, because the reader
    // requires both keys.
    json = nlohmann::json{
        {"failedChunks", payload.failedChunks},
        {"sessionStart", payload.sessionStart},
        {"platform", payload.platform},
        {"logs", payload.logs},
        {"summary", payload.summary},
    };
    CoreJSON::putOptional(json, "lastSequence", payload.lastSequence);
    CoreJSON::putOptional(json, "receivedCount", payload.receivedCount);
    CoreJSON::putOptional(json, "uploadedCount", payload.uploadedCount);
    CoreJSON::putOptional(json, "recordingId", payload.recordingId);
    CoreJSON::putOptional(json, "isPaused", payload.isPaused);
    CoreJSON::putOptional(json, "totalPausedMs", payload.totalPausedMs);
    CoreJSON::putOptional(json, "fatalErrorCode", payload.fatalErrorCode);
    CoreJSON::putOptional(json, "fatalErrorMessage", payload.fatalErrorMessage);
    CoreJSON::putOptional(json, "recoveryMarker", payload.recoveryMarker);
}

// Members are set in place, one after another, so the payload is complete only if this returns
// without throwing.
void from_json(const nlohmann::json& json, DiagnosticsPayload& payload) {
    payload.lastSequence = WireJSON::optionalInteger(json, "lastSequence");
    payload.receivedCount = WireJSON::optionalInteger(json, "receivedCount");
    payload.uploadedCount = WireJSON::optionalInteger(json, "uploadedCount");
    const auto& failed = WireJSON::required(json, "failedChunks");
    // The loop below would also run over the values of a JSON object, so {"a": 1} would pass for
    // [1] without this check.
    if (!failed.is_array()) throw CoreJSON::DecodingError("expected an array for key \"failedChunks\"");
    // The target may already hold chunks from earlier use, and the loop only appends.
    payload.failedChunks.clear();
    for (const auto& value : failed) payload.failedChunks.push_back(WireJSON::exactInteger(value, "failedChunks"));
    payload.recordingId = WireJSON::optionalText(json, "recordingId");
    payload.sessionStart = WireJSON::number(json, "sessionStart");
    payload.platform = WireJSON::text(json, "platform");
    const auto& logs = WireJSON::required(json, "logs");
    // The conversion below would refuse a non-array as well, but with the library's own error,
    // which does not name the key.
    if (!logs.is_array()) throw CoreJSON::DecodingError("expected an array for key \"logs\"");
    payload.logs = logs.get<std::vector<DiagnosticsLogEntry>>();
    payload.summary = WireJSON::required(json, "summary").get<DiagnosticsSummary>();
    payload.isPaused = WireJSON::optionalBoolean(json, "isPaused");
    payload.totalPausedMs = WireJSON::optionalNumber(json, "totalPausedMs");
    payload.fatalErrorCode = WireJSON::optionalText(json, "fatalErrorCode");
    payload.fatalErrorMessage = WireJSON::optionalText(json, "fatalErrorMessage");
    payload.recoveryMarker = WireJSON::optionalText(json, "recoveryMarker");
}

}  // namespace kavrel
