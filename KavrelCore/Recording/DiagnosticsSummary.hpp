#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The counters of a recording's diagnostics; every key always present, camel case.
struct DiagnosticsSummary {
    std::int64_t chunksReceived = 0;
    std::int64_t chunksUploaded = 0;
    std::int64_t chunksFailed = 0;
    std::int64_t errorCount = 0;
    std::int64_t warnCount = 0;
    double durationMs = 0;

    bool operator==(const DiagnosticsSummary&) const = default;
};

void to_json(nlohmann::json& json, const DiagnosticsSummary& summary);
void from_json(const nlohmann::json& json, DiagnosticsSummary& summary);

}  // namespace kavrel
