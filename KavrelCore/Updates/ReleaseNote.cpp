/*
 * Converts one release note to and from JSON, where only the date may be missing: an undated note
 * is written without the key, and an absent or null date reads as none.
 */
#include "KavrelCore/Updates/ReleaseNote.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const ReleaseNote& note) {
    json = nlohmann::json::object();
    json["version"] = note.version;
    if (note.date) json["date"] = CoreJSON::formatDate(*note.date);
    json["title"] = note.title;
    json["body"] = note.body;
}

void from_json(const nlohmann::json& json, ReleaseNote& note) {
    note.version = json.at("version").get<std::string>();
    const auto it = json.find("date");
    // Assigned in both cases, so a reused note does not keep its old date.
    note.date = it != json.end() && !it->is_null() ? std::optional(CoreJSON::decodeDate(*it)) : std::nullopt;
    note.title = json.at("title").get<std::string>();
    note.body = json.at("body").get<std::string>();
}

}  // namespace kavrel
