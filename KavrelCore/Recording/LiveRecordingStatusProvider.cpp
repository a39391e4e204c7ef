/*
 * Looks up how far the processing of a recording is, in two steps: `resolveMeetingId` finds the
 * meeting for a recording id, and `fetchStatus` asks for the state of that meeting. The object
 * remembers nothing between the two, so the caller carries the meeting id across.
 */
#include "KavrelCore/Recording/LiveRecordingStatusProvider.hpp"

#include "KavrelCore/Recording/RecordingStatusParser.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

LiveRecordingStatusProvider::LiveRecordingStatusProvider(std::shared_ptr<const SupabaseRestClient> rest)
    : rest_(std::move(rest)) {}

std::expected<std::optional<std::string>, APIError> LiveRecordingStatusProvider::resolveMeetingId(
    const std::string& recordingId) {
    auto body = rest_->select("meetings", "id", {{"recording_id", "eq." + recordingId}}, 1);
    if (!body) return std::unexpected(body.error());
    const auto rows = CoreJSON::parse(toString(*body));
    if (!rows || !rows->is_array() || rows->empty()) return std::nullopt;
    for (const auto& row : *rows) {
        // Rows are judged together: `[{"id":"m1"}, 7]` gives nothing, even though the first row
        // holds an id.
        if (!row.is_object()) return std::nullopt;
    }
    const auto& first = rows->front();
    const auto id = first.find("id");
    if (id == first.end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

std::expected<std::optional<RecordingStatus>, APIError> LiveRecordingStatusProvider::fetchStatus(
    const std::string& meetingId) {
    const auto body = CoreJSON::encode(nlohmann::json{{"p_meeting_id", meetingId}});
    // A body that cannot be encoded ends here, before a request is made.
    if (!body) return std::unexpected(APIError::encoding(body.error()));
    auto reply = rest_->rpc("get_recording_status", toBytes(*body), true);
    if (!reply) return std::unexpected(reply.error());
    return RecordingStatusParser::parse(toString(*reply));
}

}  // namespace kavrel
