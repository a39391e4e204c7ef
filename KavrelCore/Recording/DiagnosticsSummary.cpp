/*
 * Converts the counters of a diagnostics summary to and from a flat JSON object in which no key is
 * optional.
 */
#include "KavrelCore/Recording/DiagnosticsSummary.hpp"

#include "KavrelCore/Recording/WireJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const DiagnosticsSummary& summary) {
    json = nlohmann::json{
        {"chunksReceived", summary.chunksReceived}, {"chunksUploaded", summary.chunksUploaded},
        {"chunksFailed", summary.chunksFailed},     {"errorCount", summary.errorCount},
        {"warnCount", summary.warnCount},           {"durationMs", summary.durationMs},
    };
}

void from_json(const nlohmann::json& json, DiagnosticsSummary& summary) {
    summary.chunksReceived = WireJSON::integer(json, "chunksReceived");
    summary.chunksUploaded = WireJSON::integer(json, "chunksUploaded");
    summary.chunksFailed = WireJSON::integer(json, "chunksFailed");
    summary.errorCount = WireJSON::integer(json, "errorCount");
    summary.warnCount = WireJSON::integer(json, "warnCount");
    // Read as a number, not an integer, because the duration is a double and can carry a fraction
    // of a millisecond; the five counters above are whole.
    summary.durationMs = WireJSON::number(json, "durationMs");
}

}  // namespace kavrel
