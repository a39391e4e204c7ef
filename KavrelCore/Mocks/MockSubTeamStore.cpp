/*
 * Keeps the groups in one vector behind one mutex, in the order they were added. Callers receive
 * copies, so a group they hold does not follow later changes; a change has to go through `update`
 * or `remove` by id.
 */
#include "KavrelCore/Mocks/MockSubTeamStore.hpp"

#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <algorithm>

namespace kavrel {

MockSubTeamStore::MockSubTeamStore()
    : groups_{{"team-sales", "Sales", std::nullopt, std::nullopt},
              {"team-product", "Product", std::nullopt, std::nullopt}} {}

std::vector<SubTeam> MockSubTeamStore::list() const {
    std::lock_guard guard(lock_);
    return groups_;
}

std::expected<SubTeam, TeamError> MockSubTeamStore::create(std::string_view name) {
    const auto trimmed = UnicodeText::trimmed(name, UnicodeText::TrimSet::whitespaceAndNewlines);
    if (trimmed.empty()) return std::unexpected(TeamError::backend("Vul een groepsnaam in."));
    const auto key = UnicodeText::lowercased(trimmed);
    // Held from the name check to the append, so two threads cannot both add the same name.
    std::lock_guard guard(lock_);
    // Both sides are lower-cased: " SALES " is trimmed, becomes "sales" and is refused while the
    // demo group "Sales" exists.
    if (std::any_of(groups_.begin(), groups_.end(),
                    [&](const SubTeam& group) { return UnicodeText::lowercased(group.name) == key; })) {
        return std::unexpected(TeamError::backend("Een groep met deze naam bestaat al."));
    }
    SubTeam group{"team-" + randomUUID().substr(0, 6), trimmed, std::nullopt, std::nullopt};
    groups_.push_back(group);
    return group;
}

void MockSubTeamStore::update(std::string_view id, std::string_view name, const OptionalChange& brandColor,
                              const OptionalChange& brandLogoUrl) {
    std::lock_guard guard(lock_);
    const auto group = std::find_if(groups_.begin(), groups_.end(), [&](const SubTeam& g) { return g.id == id; });
    if (group == groups_.end()) return;
    group->name = std::string(name);
    // The outer optional says whether to touch the field, the inner one is the value it takes.
    if (brandColor) group->brandColor = *brandColor;
    if (brandLogoUrl) group->brandLogoUrl = *brandLogoUrl;
}

void MockSubTeamStore::remove(std::string_view id) {
    std::lock_guard guard(lock_);
    // An unknown id removes nothing and is not reported.
    std::erase_if(groups_, [&](const SubTeam& group) { return group.id == id; });
}

}  // namespace kavrel
