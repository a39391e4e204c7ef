/*
 * Maps organisation roles to their raw texts and back, for JSON and for other callers. toString
 * holds the only table of texts, and orgRoleFromRaw searches through it, so the two directions
 * cannot disagree.
 */
#include "KavrelCore/Team/OrgRole.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

std::string_view toString(OrgRole role) {
    switch (role) {
        case OrgRole::owner: return "owner";
        case OrgRole::admin: return "admin";
        case OrgRole::member: return "member";
        case OrgRole::reader: return "reader";
    }
    return "member";
}

std::optional<OrgRole> orgRoleFromRaw(std::string_view raw) {
    // A new role must be added to this list as well, or its text would read as none.
    for (const auto role : {OrgRole::owner, OrgRole::admin, OrgRole::member, OrgRole::reader}) {
        if (toString(role) == raw) return role;
    }
    return std::nullopt;
}

bool isManager(OrgRole role) { return role == OrgRole::owner || role == OrgRole::admin; }

void to_json(nlohmann::json& json, OrgRole role) { json = std::string(toString(role)); }

void from_json(const nlohmann::json& json, OrgRole& role) {
    role = orgRoleFromRaw(json.get<std::string>()).value_or(OrgRole::member);
}

}  // namespace kavrel
