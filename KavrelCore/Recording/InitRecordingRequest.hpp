#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The body of "init-recording"; members are named as their keys. Only written.
struct InitRecordingRequest {
    std::string user_id;
    std::string user_email;
    std::string user_name;
    std::optional<std::string> meeting_name;
    std::string source;       ///< the configuration's platform word
    std::string app_version;
    std::string language;     ///< "nl" or "en"
    std::optional<std::string> organization_id;
    std::optional<std::string> audio_mode;  ///< "off", "system" or "app"
};

void to_json(nlohmann::json& json, const InitRecordingRequest& request);

}  // namespace kavrel
