#include "KavrelCore/Tips/DashboardTip.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

void to_json(nlohmann::json& json, const DashboardTip& tip) {
    json = nlohmann::json{{"id", tip.id}, {"body", tip.body}, {"sort_order", tip.sortOrder}};
}

void from_json(const nlohmann::json& json, DashboardTip& tip) {
    tip.id = json.at("id").get<std::string>();
    tip.body = json.at("body").get<std::string>();
    tip.sortOrder = json.at("sort_order").get<int>();
}

}  // namespace kavrel
