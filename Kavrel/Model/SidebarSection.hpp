#pragma once

#include <optional>
#include <string_view>

namespace kavrel {

/// The sections of the main window, in the order the sidebar lists them.
enum class SidebarSection { home, team, settings };

std::string_view toString(SidebarSection section);
std::optional<SidebarSection> sidebarSectionFromString(std::string_view text);

}  // namespace kavrel
