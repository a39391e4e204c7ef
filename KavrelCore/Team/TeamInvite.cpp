/*
 * Converts a pending invitation to and from a JSON object. All four keys are required on reading,
 * and the role goes through the conversions of OrgRole.
 */
#include "KavrelCore/Team/TeamInvite.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const TeamInvite& invite) {
    json = nlohmann::json::object();
    json["id"] = invite.id;
    json["email"] = invite.email;
    json["invitedAt"] = CoreJSON::formatDate(invite.invitedAt);
    json["role"] = invite.role;
}

void from_json(const nlohmann::json& json, TeamInvite& invite) {
    invite.id = json.at("id").get<std::string>();
    invite.email = json.at("email").get<std::string>();
    // A failure here or below throws with id and email already overwritten, so the target must not
    // be used afterwards.
    invite.invitedAt = CoreJSON::decodeDate(json.at("invitedAt"));
    invite.role = json.at("role").get<OrgRole>();
}

}  // namespace kavrel
