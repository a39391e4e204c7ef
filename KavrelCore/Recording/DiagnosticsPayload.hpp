#pragma once

#include "KavrelCore/Recording/DiagnosticsLogEntry.hpp"
#include "KavrelCore/Recording/DiagnosticsSummary.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The diagnostics of one recording, sent with the finalise call and the diagnostic syncs.
/// Unlike the bodies around it, its keys are camel case (the member names); absent members are
/// left out.
struct DiagnosticsPayload {
    std::optional<std::int64_t> lastSequence;
    std::optional<std::int64_t> receivedCount;
    std::optional<std::int64_t> uploadedCount;
    std::vector<std::int64_t> failedChunks;
    std::optional<std::string> recordingId;
    double sessionStart = 0;  ///< milliseconds since 1970
    std::string platform;
    std::vector<DiagnosticsLogEntry> logs;  ///< oldest first
    DiagnosticsSummary summary;
    std::optional<bool> isPaused;
    std::optional<double> totalPausedMs;
    std::optional<std::string> fatalErrorCode;
    std::optional<std::string> fatalErrorMessage;
    std::optional<std::string> recoveryMarker;  ///< such as "relaunch_stopped"

    bool operator==(const DiagnosticsPayload&) const = default;
};

void to_json(nlohmann::json& json, const DiagnosticsPayload& payload);
/// The members that are never left out are required; the others may be missing or null.
void from_json(const nlohmann::json& json, DiagnosticsPayload& payload);

}  // namespace kavrel
