#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// One short dashboard tip; `body` is inline Markdown.
struct DashboardTip {
    std::string id;
    std::string body;
    int sortOrder = 0;

    bool operator==(const DashboardTip&) const = default;
};

/// Keys "id", "body", "sort_order", all required.
void to_json(nlohmann::json& json, const DashboardTip& tip);
void from_json(const nlohmann::json& json, DashboardTip& tip);

}  // namespace kavrel
