#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// Which sound is captured besides the microphone.
enum class SystemAudioMode {
    off,     ///< the microphone only
    system,  ///< the microphone and the sound of the whole computer
    app,     ///< the microphone and the sound of one application, named by a target id
};

std::string_view toString(SystemAudioMode mode);
std::optional<SystemAudioMode> systemAudioModeFromString(std::string_view text);

void to_json(nlohmann::json& json, SystemAudioMode mode);
/// Throws CoreJSON::DecodingError for a text that is no mode.
void from_json(const nlohmann::json& json, SystemAudioMode& mode);

}  // namespace kavrel
