/*
 * Converts one diary entry to and from its three-key JSON object, reading each key through the
 * type-checking helpers of WireJSON.
 */
#include "KavrelCore/Recording/DiagnosticsLogEntry.hpp"

#include "KavrelCore/Recording/WireJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const DiagnosticsLogEntry& entry) {
    json = nlohmann::json{{"t", entry.t}, {"level", entry.level}, {"msg", entry.msg}};
}

void from_json(const nlohmann::json& json, DiagnosticsLogEntry& entry) {
    entry.t = WireJSON::number(json, "t");
    entry.level = WireJSON::text(json, "level");
    entry.msg = WireJSON::text(json, "msg");
}

}  // namespace kavrel
