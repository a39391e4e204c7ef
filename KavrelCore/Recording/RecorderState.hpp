#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The state a recorder reports in a `RecorderStateChange`. Raw values are the case names,
/// except "resume_failed".
enum class RecorderState {
    recording,
    stopping,
    stopped,
    paused,
    interrupted,
    restarting,
    resuming,
    resumeFailed,
    routeChanged,
    networkOnline,
    networkOffline,
    thermalWarning,
    lowPowerMode,
    error,
};

std::string_view toString(RecorderState state);
std::optional<RecorderState> recorderStateFromString(std::string_view text);

void to_json(nlohmann::json& json, RecorderState state);
/// Throws CoreJSON::DecodingError for a text that is no raw value.
void from_json(const nlohmann::json& json, RecorderState& state);

}  // namespace kavrel
