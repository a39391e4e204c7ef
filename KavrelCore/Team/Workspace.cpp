/*
 * Converts a workspace to and from a JSON object through the functions nlohmann::json finds by
 * argument type. Both directions must use the same keys.
 */
#include "KavrelCore/Team/Workspace.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const Workspace& workspace) {
    json = nlohmann::json::object();
    json["id"] = workspace.id;
    json["name"] = workspace.name;
    CoreJSON::putOptional(json, "inviteLink", workspace.inviteLink);
    json["ssoConfigured"] = workspace.ssoConfigured;
    CoreJSON::putOptional(json, "autoJoinDomain", workspace.autoJoinDomain);
}

void from_json(const nlohmann::json& json, Workspace& workspace) {
    // `at` throws when the key is missing, so `id`, `name` and `ssoConfigured` are required.
    workspace.id = json.at("id").get<std::string>();
    workspace.name = json.at("name").get<std::string>();
    CoreJSON::getOptional(json, "inviteLink", workspace.inviteLink);
    workspace.ssoConfigured = json.at("ssoConfigured").get<bool>();
    CoreJSON::getOptional(json, "autoJoinDomain", workspace.autoJoinDomain);
}

}  // namespace kavrel
