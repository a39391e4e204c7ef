/*
 * Reads and writes one usage entry as a JSON object, where a missing key or a value of the wrong
 * type throws.
 */
#include "KavrelCore/Templates/TemplateRecentEntry.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const TemplateRecentEntry& entry) {
    json = nlohmann::json::object();
    json["count"] = entry.count;
    json["id"] = entry.id;
    json["lastUsed"] = CoreJSON::formatDate(entry.lastUsed);
}

void from_json(const nlohmann::json& json, TemplateRecentEntry& entry) {
    const auto& count = json.at("count");
    // The JSON library would silently convert 2.7 to 2 in the get below, so numbers that are not
    // integers are refused first.
    if (!count.is_number_integer()) throw CoreJSON::DecodingError("recent entry: \"count\" is not a whole number");
    entry.count = count.get<std::int64_t>();
    entry.id = json.at("id").get<std::string>();
    entry.lastUsed = CoreJSON::decodeDate(json.at("lastUsed"));
}

}  // namespace kavrel
