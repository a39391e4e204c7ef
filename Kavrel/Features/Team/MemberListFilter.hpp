#pragma once

#include "KavrelCore/Team/TeamMember.hpp"

#include <QString>
#include <string>
#include <vector>

namespace kavrel {

/// Which members the list shows by group: one group's, all, or those in no group.
struct MemberTeamFilter {
    enum class Kind { team, all, withoutTeam };
    Kind kind = Kind::all;
    /// The group's id, for `team` only.
    std::string teamId;

    static MemberTeamFilter team(std::string id) { return {Kind::team, std::move(id)}; }
    static MemberTeamFilter all() { return {}; }
    static MemberTeamFilter withoutTeam() { return {Kind::withoutTeam, {}}; }
    bool operator==(const MemberTeamFilter&) const = default;
};

/// The members the list shows: those whose name or address holds the search (blanks around it
/// ignored, letter case ignored), then those the group filter lets through, sorted by name (or
/// address) in code-point order of the normalised lower-case text. Equal names keep their
/// order in both directions.
std::vector<TeamMember> visibleMembers(const std::vector<TeamMember>& members, const QString& search,
                                       const MemberTeamFilter& filter, bool ascending);

}  // namespace kavrel
