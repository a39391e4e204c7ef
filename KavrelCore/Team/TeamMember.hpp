#pragma once

#include "KavrelCore/Team/OrgRole.hpp"

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// One member of the organisation, identified by `id` (equal to `userId` when read from the backend).
struct TeamMember {
    std::string id;
    std::string userId;
    /// Empty when unknown.
    std::string email;
    std::optional<std::string> fullName;
    OrgRole role = OrgRole::member;
    /// The member's group; absent when in no group.
    std::optional<std::string> teamId;

    bool operator==(const TeamMember&) const = default;
};

void to_json(nlohmann::json& json, const TeamMember& member);
void from_json(const nlohmann::json& json, TeamMember& member);

}  // namespace kavrel
