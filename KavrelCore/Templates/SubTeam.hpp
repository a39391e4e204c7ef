#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// A group inside an organisation.
struct SubTeam {
    std::string id;
    std::string name;
    std::optional<std::string> brandColor;
    std::optional<std::string> brandLogoUrl;

    bool operator==(const SubTeam&) const = default;
};

/// Keys "id", "name", "brandColor", "brandLogoUrl"; absent optionals are left out.
void to_json(nlohmann::json& json, const SubTeam& team);
/// Missing or null optionals read as absent; other keys are ignored.
void from_json(const nlohmann::json& json, SubTeam& team);

}  // namespace kavrel
