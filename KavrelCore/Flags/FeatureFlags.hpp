#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The switches of the optional features, from the last refresh or the built-in defaults.
struct FeatureFlags {
    bool templateChooser = true;
    bool meetingDetection = true;
    bool calendarIntegration = false;
    bool connectors = false;
    bool wordAttachment = true;
    /// The whole map of the last refresh, names the typed fields do not cover included.
    std::map<std::string, bool> raw;

    static FeatureFlags defaults() { return {}; }

    /// The defaults, overridden by the backend's snake-case names ("template_chooser", …), with
    /// `raw` the whole map.
    static FeatureFlags fromBackend(const std::map<std::string, bool>& flags);

    bool operator==(const FeatureFlags&) const = default;
};

/// The cache form: member names as keys, all six required when reading.
void to_json(nlohmann::json& json, const FeatureFlags& flags);
void from_json(const nlohmann::json& json, FeatureFlags& flags);

}  // namespace kavrel
