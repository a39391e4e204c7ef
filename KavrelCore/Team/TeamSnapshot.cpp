/*
 * Looks up a user's role in a snapshot by a linear search in which the first matching row wins.
 */
#include "KavrelCore/Team/TeamSnapshot.hpp"

namespace kavrel {

OrgRole ownRole(const std::optional<TeamSnapshot>& snapshot, std::string_view userId) {
    if (!snapshot) return OrgRole::member;
    for (const auto& member : snapshot->members) {
        if (member.userId == userId) return member.role;
    }
    return OrgRole::member;
}

}  // namespace kavrel
