/*
 * Converts the tips answer to and from JSON, where one tip that fails to decode fails the whole
 * answer.
 */
#include "KavrelCore/Tips/TipsResponse.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const TipsResponse& response) {
    json = nlohmann::json::object();
    CoreJSON::putOptional(json, "segment", response.segment);
    json["tips"] = response.tips;
    CoreJSON::putOptional(json, "meeting_count", response.meetingCount);
}

void from_json(const nlohmann::json& json, TipsResponse& response) {
    CoreJSON::getOptional(json, "segment", response.segment);
    response.tips = json.at("tips").get<std::vector<DashboardTip>>();
    // Reset first, because a response object that is being reused would otherwise keep its old
    // count when the key is absent or null.
    response.meetingCount.reset();
    if (const auto it = json.find("meeting_count"); it != json.end() && !it->is_null()) {
        response.meetingCount = CoreJSON::decodeInt(*it);
    }
}

}  // namespace kavrel
