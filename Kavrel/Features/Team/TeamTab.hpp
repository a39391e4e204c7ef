#pragma once

#include <optional>
#include <string_view>

namespace kavrel {

/// The tabs of the team page, in the order of its tab control.
enum class TeamTab { overview, members, templates, organization };

/// The two modes of the members tab.
enum class MembersMode { users, groups };

std::string_view toString(TeamTab tab);
/// The tab whose raw value is exactly `raw`; none for any other text.
std::optional<TeamTab> teamTabFromRaw(std::string_view raw);
std::string_view toString(MembersMode mode);

}  // namespace kavrel
