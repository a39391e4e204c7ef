#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Team/OrgRole.hpp"
#include "KavrelCore/Team/TeamInvite.hpp"
#include "KavrelCore/Team/TeamMember.hpp"
#include "KavrelCore/Team/Workspace.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace kavrel {

/// The cached picture of the signed-in user's organisation.
struct TeamSnapshot {
    /// Absent when the user belongs to no organisation.
    std::optional<Workspace> workspace;
    std::vector<TeamMember> members;
    std::vector<TeamInvite> invites;
    std::vector<SubTeam> subTeams;
    /// When the snapshot was completed.
    Date fetchedAt;

    bool operator==(const TeamSnapshot&) const = default;
};

/// The signed-in user's own role: the role of the member row whose `userId` is `userId`;
/// `member` without such a row or without a snapshot.
OrgRole ownRole(const std::optional<TeamSnapshot>& snapshot, std::string_view userId);

}  // namespace kavrel
