#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// A member's role in the organisation. Owners and admins manage it.
enum class OrgRole { owner, admin, member, reader };

/// The raw text: the case name in lower case.
std::string_view toString(OrgRole role);

/// Exact, case-sensitive match of a raw text; any other text gives none.
std::optional<OrgRole> orgRoleFromRaw(std::string_view raw);

/// Owners and admins are managers; members and readers are not.
bool isManager(OrgRole role);

void to_json(nlohmann::json& json, OrgRole role);
/// A text that names no role reads as `member`; a value that is not a text throws.
void from_json(const nlohmann::json& json, OrgRole& role);

}  // namespace kavrel
