#pragma once

#include "KavrelCore/Team/OrgRole.hpp"
#include "KavrelCore/Team/TeamInvite.hpp"
#include "KavrelCore/Team/TeamMember.hpp"
#include "KavrelCore/Team/Workspace.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"

#include <optional>
#include <vector>

namespace kavrel {

/// What the team page shows of the organisation: one applied snapshot and the user's own role
/// in it.
struct TeamPageData {
    std::optional<Workspace> workspace;
    std::vector<TeamMember> members;
    std::vector<TeamInvite> invites;
    std::vector<SubTeam> subTeams;
    OrgRole myRole = OrgRole::member;

    /// Owners and admins manage the organisation.
    bool canManage() const { return isManager(myRole); }
};

}  // namespace kavrel
