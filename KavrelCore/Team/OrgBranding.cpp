/*
 * Converts the organisation's branding to and from a JSON object, through the to_json and
 * from_json functions that nlohmann::json finds by argument type. Both directions must use the
 * same key names.
 */
#include "KavrelCore/Team/OrgBranding.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const OrgBranding& branding) {
    json = nlohmann::json::object();
    json["name"] = branding.name;
    CoreJSON::putOptional(json, "brandName", branding.brandName);
    CoreJSON::putOptional(json, "brandColor", branding.brandColor);
    CoreJSON::putOptional(json, "brandFont", branding.brandFont);
    CoreJSON::putOptional(json, "brandLogoUrl", branding.brandLogoUrl);
}

void from_json(const nlohmann::json& json, OrgBranding& branding) {
    // The name is required: a missing key or a value that is not text throws before branding is
    // changed.
    branding.name = json.at("name").get<std::string>();
    CoreJSON::getOptional(json, "brandName", branding.brandName);
    CoreJSON::getOptional(json, "brandColor", branding.brandColor);
    CoreJSON::getOptional(json, "brandFont", branding.brandFont);
    CoreJSON::getOptional(json, "brandLogoUrl", branding.brandLogoUrl);
}

}  // namespace kavrel
