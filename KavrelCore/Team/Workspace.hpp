#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The signed-in user's organisation.
struct Workspace {
    std::string id;
    std::string name;
    /// The join address; never filled from the backend's reads (ask `inviteLink()` for it).
    std::optional<std::string> inviteLink;
    bool ssoConfigured = false;
    std::optional<std::string> autoJoinDomain;

    bool operator==(const Workspace&) const = default;
};

void to_json(nlohmann::json& json, const Workspace& workspace);
void from_json(const nlohmann::json& json, Workspace& workspace);

}  // namespace kavrel
