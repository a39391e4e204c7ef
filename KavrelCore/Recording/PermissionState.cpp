/*
 * Converts permission states to and from text, with the switch in `toString` as the one source of
 * the spellings.
 */
#include "KavrelCore/Recording/PermissionState.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

std::string_view toString(PermissionState state) {
    switch (state) {
    case PermissionState::granted: return "granted";
    case PermissionState::denied: return "denied";
    case PermissionState::notDetermined: return "notDetermined";
    }
    return "notDetermined";
}

std::optional<PermissionState> permissionStateFromString(std::string_view text) {
    // This list has to name each state: one left out could still be written, but would be refused
    // when read back.
    for (auto state : {PermissionState::granted, PermissionState::denied, PermissionState::notDetermined}) {
        if (toString(state) == text) return state;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, PermissionState state) { json = toString(state); }

void from_json(const nlohmann::json& json, PermissionState& state) {
    // Throws the library's type error when the value is no string.
    const auto parsed = permissionStateFromString(json.get<std::string>());
    if (!parsed) throw CoreJSON::DecodingError("unknown permission state");
    state = *parsed;
}

}  // namespace kavrel
