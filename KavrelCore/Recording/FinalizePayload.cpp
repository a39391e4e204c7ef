/*
 * Turns a finalise request into its JSON body: the plain fields are set in one assignment, then
 * the recipients are appended and the optional fields added.
 */
#include "KavrelCore/Recording/FinalizePayload.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const FinalizePayload& payload) {
    // This assignment replaces whatever `json` held, so it has to come before the additions below.
    // "recipients" starts as an empty array because a default JSON value is null, and with no
    // recipients the loop would leave it so.
    json = nlohmann::json{
        {"recording_id", payload.recording_id},
        {"user_id", payload.user_id},
        {"user_email", payload.user_email},
        {"user_name", payload.user_name},
        {"recipients", nlohmann::json::array()},
        {"upload_mode", payload.upload_mode},
        {"include_transcription", payload.include_transcription},
        {"output_language", payload.output_language},
        {"diagnostics", payload.diagnostics},
    };
    for (const auto& recipient : payload.recipients) json["recipients"].push_back(recipient);
    CoreJSON::putOptional(json, "meeting_name", payload.meeting_name);
    CoreJSON::putOptional(json, "participants", payload.participants);
    CoreJSON::putOptional(json, "attachment_word", payload.attachment_word);
    CoreJSON::putOptional(json, "speaker_count", payload.speaker_count);
    CoreJSON::putOptional(json, "speaker_count_mode", payload.speaker_count_mode);
    CoreJSON::putOptional(json, "prompt_template_id", payload.prompt_template_id);
}

}  // namespace kavrel
