/*
 * Translates recorder states to and from their raw texts and, on top of that, to and from JSON.
 * One table serves both directions, so a text that is written also reads back as the same state.
 * The two directions differ on a miss: toString falls back to "error", while
 * recorderStateFromString returns nothing and from_json throws.
 */
#include "KavrelCore/Recording/RecorderState.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <array>
#include <utility>

namespace kavrel {

namespace {
// A new state needs a row here and a larger size; without the row it is written as "error" and
// reads back as RecorderState::error.
constexpr std::array<std::pair<RecorderState, std::string_view>, 14> recorderStateRawValues{{
    {RecorderState::recording, "recording"},
    {RecorderState::stopping, "stopping"},
    {RecorderState::stopped, "stopped"},
    {RecorderState::paused, "paused"},
    {RecorderState::interrupted, "interrupted"},
    {RecorderState::restarting, "restarting"},
    {RecorderState::resuming, "resuming"},
    {RecorderState::resumeFailed, "resume_failed"},
    {RecorderState::routeChanged, "routeChanged"},
    {RecorderState::networkOnline, "networkOnline"},
    {RecorderState::networkOffline, "networkOffline"},
    {RecorderState::thermalWarning, "thermalWarning"},
    {RecorderState::lowPowerMode, "lowPowerMode"},
    {RecorderState::error, "error"},
}};
}  // namespace

std::string_view toString(RecorderState state) {
    for (const auto& [value, raw] : recorderStateRawValues) {
        if (value == state) return raw;
    }
    return "error";
}

std::optional<RecorderState> recorderStateFromString(std::string_view text) {
    for (const auto& [value, raw] : recorderStateRawValues) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, RecorderState state) { json = toString(state); }

void from_json(const nlohmann::json& json, RecorderState& state) {
    const auto parsed = recorderStateFromString(json.get<std::string>());
    // Thrown before the assignment, so the caller's state keeps its old value.
    if (!parsed) throw CoreJSON::DecodingError("unknown recorder state");
    state = *parsed;
}

}  // namespace kavrel
