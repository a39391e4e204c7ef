#pragma once

#include "KavrelCore/Tips/DashboardTip.hpp"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The answer of "get-tips", and the stored form of the tips cache.
struct TipsResponse {
    std::optional<std::string> segment;
    std::vector<DashboardTip> tips;
    std::optional<int> meetingCount;

    bool operator==(const TipsResponse&) const = default;
};

/// Keys "segment" and "meeting_count" (optional, null reads as absent), "tips" (required). A
/// "meeting_count" beyond `int` does not decode.
void to_json(nlohmann::json& json, const TipsResponse& response);
void from_json(const nlohmann::json& json, TipsResponse& response);

}  // namespace kavrel
