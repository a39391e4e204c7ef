#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The published update policy.
struct UpdatePolicy {
    /// The oldest version that may still record.
    std::string minimumSupportedVersion;
    /// The newest published version.
    std::string latestVersion;
    /// Where the newest version can be fetched; only ever an `https` address.
    std::optional<std::string> downloadURL;
    /// From this moment a version below the minimum is refused.
    std::optional<Date> mandatoryAfter;

    bool operator==(const UpdatePolicy&) const = default;
};

/// Member names as keys ("minimumSupportedVersion", "latestVersion", "downloadURL",
/// "mandatoryAfter"); no stored form uses it, the policy file has keys of its own.
void to_json(nlohmann::json& json, const UpdatePolicy& policy);
void from_json(const nlohmann::json& json, UpdatePolicy& policy);

}  // namespace kavrel
