#include "KavrelCore/Tips/DashboardTip.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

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
    tip.sortOrder = CoreJSON::decodeInt(json.at("sort_order"));
    // The translations are an addition of ours: one that is not a text per language is left out,
    // as an unknown key is, and never costs the tip (or the whole answer).
    tip.translations.clear();
    const auto found = json.find("translations");
    if (found == json.end() || !found->is_object()) return;
    for (const auto& [language, body] : found->items()) {
        if (body.is_string()) tip.translations.emplace(language, body.get<std::string>());
    }
}

}  // namespace kavrel
