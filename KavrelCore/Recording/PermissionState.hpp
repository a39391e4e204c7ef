#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// Whether the user allowed a capture; `notDetermined` means not yet asked.
enum class PermissionState { granted, denied, notDetermined };

std::string_view toString(PermissionState state);
std::optional<PermissionState> permissionStateFromString(std::string_view text);

void to_json(nlohmann::json& json, PermissionState state);
/// Throws CoreJSON::DecodingError for a text that is no state.
void from_json(const nlohmann::json& json, PermissionState& state);

}  // namespace kavrel
