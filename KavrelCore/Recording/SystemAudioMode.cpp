/*
 * Turns a system audio mode into its text and back, for JSON as well. The reverse lookup tries
 * each listed mode through `toString`, so a new mode needs a case there and a place in that list.
 */
#include "KavrelCore/Recording/SystemAudioMode.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

std::string_view toString(SystemAudioMode mode) {
    switch (mode) {
    case SystemAudioMode::off: return "off";
    case SystemAudioMode::system: return "system";
    case SystemAudioMode::app: return "app";
    }
    return "off";
}

std::optional<SystemAudioMode> systemAudioModeFromString(std::string_view text) {
    for (auto mode : {SystemAudioMode::off, SystemAudioMode::system, SystemAudioMode::app}) {
        if (toString(mode) == text) return mode;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, SystemAudioMode mode) { json = toString(mode); }

void from_json(const nlohmann::json& json, SystemAudioMode& mode) {
    // A JSON value that is no string already throws nlohmann's own type error here.
    const auto parsed = systemAudioModeFromString(json.get<std::string>());
    if (!parsed) throw CoreJSON::DecodingError("unknown system audio mode");
    mode = *parsed;
}

}  // namespace kavrel
