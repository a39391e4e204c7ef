#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <cstddef>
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

    /// The most of a version kept once it has been compared. A version is text from outside with
    /// no length of its own; no screen shows more than a few dozen characters of it, so a
    /// longer one is kept only as far as a screen's cut reads it (and sees that more followed).
    static constexpr std::size_t keptVersionBytes = 1024;
    /// This policy with each version no longer than `keptVersionBytes`, cut where a UTF-8
    /// character starts.
    UpdatePolicy withVersionsAsKept() const;
};

/// Member names as keys ("minimumSupportedVersion", "latestVersion", "downloadURL",
/// "mandatoryAfter"); no stored form uses it, the policy file has keys of its own.
void to_json(nlohmann::json& json, const UpdatePolicy& policy);
void from_json(const nlohmann::json& json, UpdatePolicy& policy);

}  // namespace kavrel
