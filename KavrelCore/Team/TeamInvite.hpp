/*
 * Holds the data of one pending invitation and declares the JSON conversions that nlohmann::json
 * finds by argument type. Only the forward declarations of the JSON library are needed here.
 */
#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Team/OrgRole.hpp"

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// One pending invitation, identified by `id`.
struct TeamInvite {
    std::string id;
    std::string email;
    Date invitedAt;
    OrgRole role = OrgRole::member;

    // Compares all four fields, so two invitations with the same id can still differ.
    bool operator==(const TeamInvite&) const = default;
};

void to_json(nlohmann::json& json, const TeamInvite& invite);
void from_json(const nlohmann::json& json, TeamInvite& invite);

}  // namespace kavrel
