#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// How often and how recently one template was used on this machine.
struct TemplateRecentEntry {
    std::string id;
    std::int64_t count = 0;
    Date lastUsed;

    bool operator==(const TemplateRecentEntry&) const = default;
};

/// Keys "count", "id", "lastUsed" (ISO-8601 in UTC, whole seconds).
void to_json(nlohmann::json& json, const TemplateRecentEntry& entry);
/// Every key required; a date that is not ISO-8601 text throws.
void from_json(const nlohmann::json& json, TemplateRecentEntry& entry);

}  // namespace kavrel
