/*
 * Converts a policy to and from JSON and shortens its two version texts. A missing mandatory date
 * is left out when writing, and an absent or null one reads back as none, so both directions
 * agree. Shortening returns a new policy and carries the address and date over unchanged.
 */
#include "KavrelCore/Updates/UpdatePolicy.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

namespace {

std::string asKept(const std::string& version) {
    if (version.size() <= UpdatePolicy::keptVersionBytes) return version;
    // Steps back over UTF-8 continuation bytes so that no character is split: when a two-byte
    // character fills bytes 1023 and 1024, `end` moves to 1023.
    std::size_t end = UpdatePolicy::keptVersionBytes;
    while (end > 0 && (static_cast<unsigned char>(version[end]) & 0xC0) == 0x80) --end;
    return version.substr(0, end);
}

}  // namespace

UpdatePolicy UpdatePolicy::withVersionsAsKept() const {
    return UpdatePolicy{asKept(minimumSupportedVersion), asKept(latestVersion), downloadURL, mandatoryAfter};
}

void to_json(nlohmann::json& json, const UpdatePolicy& policy) {
    json = nlohmann::json::object();
    json["minimumSupportedVersion"] = policy.minimumSupportedVersion;
    json["latestVersion"] = policy.latestVersion;
    CoreJSON::putOptional(json, "downloadURL", policy.downloadURL);
    if (policy.mandatoryAfter) json["mandatoryAfter"] = CoreJSON::formatDate(*policy.mandatoryAfter);
}

void from_json(const nlohmann::json& json, UpdatePolicy& policy) {
    policy.minimumSupportedVersion = json.at("minimumSupportedVersion").get<std::string>();
    policy.latestVersion = json.at("latestVersion").get<std::string>();
    CoreJSON::getOptional(json, "downloadURL", policy.downloadURL);
    const auto it = json.find("mandatoryAfter");
    policy.mandatoryAfter = it != json.end() && !it->is_null() ? std::optional(CoreJSON::decodeDate(*it)) : std::nullopt;
}

}  // namespace kavrel
