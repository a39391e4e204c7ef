/*
 * Converts the answer of "init-recording" to and from JSON, treating the id as required and the
 * two other members as optional.
 */
#include "KavrelCore/Recording/InitRecordingResponse.hpp"

#include "KavrelCore/Recording/WireJSON.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const InitRecordingResponse& response) {
    // This assignment replaces whatever `json` held, so it has to come before the optional members
    // are put in.
    json = nlohmann::json{{"recording_id", response.recordingId}};
    CoreJSON::putOptional(json, "recording_secret", response.recordingSecret);
    CoreJSON::putOptional(json, "deduplicated", response.deduplicated);
}

void from_json(const nlohmann::json& json, InitRecordingResponse& response) {
    response.recordingId = WireJSON::text(json, "recording_id");
    response.recordingSecret = WireJSON::optionalText(json, "recording_secret");
    response.deduplicated = WireJSON::optionalBoolean(json, "deduplicated");
}

}  // namespace kavrel
