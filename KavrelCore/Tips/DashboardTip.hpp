#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// One short dashboard tip; `body` is inline Markdown.
struct DashboardTip {
    std::string id;
    std::string body;
    int sortOrder = 0;
    /// The body in other languages, by language code ("en"); `body` serves every other one.
    std::map<std::string, std::string> translations;

    /// The body for the interface's language.
    const std::string& bodyFor(const std::string& language) const;

    bool operator==(const DashboardTip&) const = default;
};

/// Keys "id", "body", "sort_order", all required; "translations" (an object of language code
/// to body) only when there are any. On reading, a "translations" that is not such an object
/// is ignored, and so is an entry whose body is not a text. A "sort_order" beyond `int` does
/// not decode.
void to_json(nlohmann::json& json, const DashboardTip& tip);
void from_json(const nlohmann::json& json, DashboardTip& tip);

}  // namespace kavrel
