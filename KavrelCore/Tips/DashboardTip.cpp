#include "KavrelCore/Tips/DashboardTip.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

const std::string& DashboardTip::bodyFor(const std::string& language) const {
    const auto found = translations.find(language);
    return found == translations.end() ? body : found->second;
}

void to_json(nlohmann::json& json, const DashboardTip& tip) {
    json = nlohmann::json{{"id", tip.id}, {"body", tip.body}, {"sort_order", tip.sortOrder}};
    if (!tip.translations.empty()) json["translations"] = tip.translations;
}

void from_json(const nlohmann::json& json, DashboardTip& tip) {
    tip.id = json.at("id").get<std::string>();
    tip.body = json.at("body").get<std::string>();
    tip.sortOrder = json.at("sort_order").get<int>();
    tip.translations.clear();
    if (const auto found = json.find("translations"); found != json.end() && !found->is_null())
        tip.translations = found->get<std::map<std::string, std::string>>();
}

}  // namespace kavrel
