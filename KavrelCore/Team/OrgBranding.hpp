#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The organisation's name and report branding; each optional is absent when not set.
struct OrgBranding {
    std::string name;
    std::optional<std::string> brandName;
    std::optional<std::string> brandColor;
    std::optional<std::string> brandFont;
    std::optional<std::string> brandLogoUrl;

    bool operator==(const OrgBranding&) const = default;
};

void to_json(nlohmann::json& json, const OrgBranding& branding);
void from_json(const nlohmann::json& json, OrgBranding& branding);

}  // namespace kavrel
