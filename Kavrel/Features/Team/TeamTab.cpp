/*
 * Gives the team page's tabs and member modes fixed raw strings, and finds a tab by searching
 * those same strings, so both directions agree.
 */
#include "Kavrel/Features/Team/TeamTab.hpp"

namespace kavrel {

std::string_view toString(TeamTab tab) {
    switch (tab) {
        case TeamTab::overview: return "overview";
        case TeamTab::members: return "members";
        case TeamTab::templates: return "templates";
        case TeamTab::organization: return "organization";
    }
    // Reached only by a value outside the named enumerators.
    return "overview";
}

std::optional<TeamTab> teamTabFromRaw(std::string_view raw) {
    for (const TeamTab tab : {TeamTab::overview, TeamTab::members, TeamTab::templates, TeamTab::organization})
        if (toString(tab) == raw) return tab;
    return std::nullopt;
}

std::string_view toString(MembersMode mode) { return mode == MembersMode::users ? "users" : "groups"; }

}  // namespace kavrel
