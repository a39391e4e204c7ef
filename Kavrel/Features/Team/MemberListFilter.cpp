/*
 * Narrows the member list in one pass by search text and then by group, and sorts what is left.
 * Each kept member is paired with a precomputed key, so the sort compares ready keys instead of
 * normalising text again for every comparison. The input is left unchanged and the result holds
 * copies.
 */
#include "Kavrel/Features/Team/MemberListFilter.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"

#include <algorithm>

namespace kavrel {

namespace {

// Code points of the canonically composed text: locale plays no part.
std::u32string sortKey(const TeamMember& member) {
    const std::string lowered = UnicodeText::lowercased(member.fullName ? *member.fullName : member.email);
    return QString::fromStdString(lowered).normalized(QString::NormalizationForm_C).toStdU32String();
}

bool passesGroup(const TeamMember& member, const MemberTeamFilter& filter) {
    switch (filter.kind) {
        case MemberTeamFilter::Kind::all: return true;
        case MemberTeamFilter::Kind::withoutTeam: return !member.teamId.has_value();
        case MemberTeamFilter::Kind::team: return member.teamId && *member.teamId == filter.teamId;
    }
    // Reached only when kind holds a value outside the enumerators.
    return true;
}

}  // namespace

std::vector<TeamMember> visibleMembers(const std::vector<TeamMember>& members, const QString& search,
                                       const MemberTeamFilter& filter, bool ascending) {
    const std::string query =
        UnicodeText::lowercased(UnicodeText::trimmed(search.toStdString(), UnicodeText::TrimSet::whitespace));
    std::vector<std::pair<std::u32string, TeamMember>> shown;
    for (const auto& member : members) {
        if (!query.empty()) {
            // A member without a full name is searched as an empty name, which no non-empty query
            // matches, so the address decides.
            const bool byName = UnicodeText::lowercased(member.fullName.value_or("")).find(query) != std::string::npos;
            const bool byAddress = UnicodeText::lowercased(member.email).find(query) != std::string::npos;
            if (!byName && !byAddress) continue;
        }
        if (!passesGroup(member, filter)) continue;
        shown.emplace_back(sortKey(member), member);
    }
    // Descending order swaps the operands instead of reversing the result. Members named "Bo" and
    // "bo" share the key "bo", so they stay in input order either way.
    std::ranges::stable_sort(shown, [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    std::vector<TeamMember> result;
    result.reserve(shown.size());
    for (auto& entry : shown) result.push_back(std::move(entry.second));
    return result;
}

}  // namespace kavrel
