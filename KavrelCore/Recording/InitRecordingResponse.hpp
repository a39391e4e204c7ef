#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The answer of "init-recording".
struct InitRecordingResponse {
    std::string recordingId;                     ///< "recording_id", required
    std::optional<std::string> recordingSecret;  ///< "recording_secret"
    std::optional<bool> deduplicated;            ///< "deduplicated"

    bool operator==(const InitRecordingResponse&) const = default;
};

void to_json(nlohmann::json& json, const InitRecordingResponse& response);
/// "recording_id" must be a string; the two others may be missing or null. Unknown keys are
/// ignored; throws on anything else.
void from_json(const nlohmann::json& json, InitRecordingResponse& response);

}  // namespace kavrel
