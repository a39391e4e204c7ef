/*
 * Writes the body that starts a recording, the six plain fields first and the three optional ones
 * after them.
 */
#include "KavrelCore/Recording/InitRecordingRequest.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const InitRecordingRequest& request) {
    json = nlohmann::json{
        {"user_id", request.user_id}, {"user_email", request.user_email}, {"user_name", request.user_name},
        {"source", request.source},   {"app_version", request.app_version}, {"language", request.language},
    };
    // Added after the assignment above, which would otherwise wipe these keys.
    CoreJSON::putOptional(json, "meeting_name", request.meeting_name);
    CoreJSON::putOptional(json, "organization_id", request.organization_id);
    CoreJSON::putOptional(json, "audio_mode", request.audio_mode);
}

}  // namespace kavrel
