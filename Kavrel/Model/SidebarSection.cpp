/*
 * Turns sidebar sections into names and back; the reverse compares the text with each section's
 * own name.
 */
#include "Kavrel/Model/SidebarSection.hpp"

namespace kavrel {

std::string_view toString(SidebarSection section) {
    switch (section) {
        case SidebarSection::home: return "home";
        case SidebarSection::team: return "team";
        case SidebarSection::settings: return "settings";
    }
    return "home";
}

std::optional<SidebarSection> sidebarSectionFromString(std::string_view text) {
    // A new section has to join this list too, or its name reads back as nothing.
    for (auto section : {SidebarSection::home, SidebarSection::team, SidebarSection::settings})
        if (toString(section) == text) return section;
    return std::nullopt;
}

}  // namespace kavrel
