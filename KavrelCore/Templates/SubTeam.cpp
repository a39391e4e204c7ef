/*
 * Converts a group to and from JSON: reading throws when the id or name is missing, while the two
 * brand fields pass through the optional helpers, so a group without branding makes the round
 * trip.
 */
#include "KavrelCore/Templates/SubTeam.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const SubTeam& team) {
    json = nlohmann::json::object();
    json["id"] = team.id;
    json["name"] = team.name;
    CoreJSON::putOptional(json, "brandColor", team.brandColor);
    CoreJSON::putOptional(json, "brandLogoUrl", team.brandLogoUrl);
}

void from_json(const nlohmann::json& json, SubTeam& team) {
    team.id = json.at("id").get<std::string>();
    team.name = json.at("name").get<std::string>();
    CoreJSON::getOptional(json, "brandColor", team.brandColor);
    CoreJSON::getOptional(json, "brandLogoUrl", team.brandLogoUrl);
}

}  // namespace kavrel
