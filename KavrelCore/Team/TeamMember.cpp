/*
 * Converts an organisation member to and from a JSON object. Id, user id, email and role must be
 * present on reading, while full name and group go through the optional helpers.
 */
#include "KavrelCore/Team/TeamMember.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const TeamMember& member) {
    json = nlohmann::json::object();
    json["id"] = member.id;
    json["userId"] = member.userId;
    json["email"] = member.email;
    CoreJSON::putOptional(json, "fullName", member.fullName);
    json["role"] = member.role;
    CoreJSON::putOptional(json, "teamId", member.teamId);
}

void from_json(const nlohmann::json& json, TeamMember& member) {
    member.id = json.at("id").get<std::string>();
    member.userId = json.at("userId").get<std::string>();
    // The key must exist even when the address is unknown; empty text stands for that case.
    member.email = json.at("email").get<std::string>();
    CoreJSON::getOptional(json, "fullName", member.fullName);
    member.role = json.at("role").get<OrgRole>();
    CoreJSON::getOptional(json, "teamId", member.teamId);
}

}  // namespace kavrel
