#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// One line of a recording's diagnostics diary. JSON keys "t", "level", "msg", always present.
struct DiagnosticsLogEntry {
    double t = 0;       ///< milliseconds since 1970
    std::string level;  ///< "debug", "info", "warn" or "error"
    std::string msg;

    bool operator==(const DiagnosticsLogEntry&) const = default;
};

void to_json(nlohmann::json& json, const DiagnosticsLogEntry& entry);
void from_json(const nlohmann::json& json, DiagnosticsLogEntry& entry);

}  // namespace kavrel
