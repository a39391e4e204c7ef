#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// Progress of a submitted recording at the backend; the order is the order of progress.
enum class DashboardActivityPhase { submitted = 0, transcribing = 1, generating = 2, delivered = 3 };

std::string_view toString(DashboardActivityPhase phase);
/// Exactly the four text values, case-sensitive.
std::optional<DashboardActivityPhase> dashboardActivityPhaseFromString(std::string_view text);

void to_json(nlohmann::json& json, DashboardActivityPhase phase);
/// Throws CoreJSON::DecodingError for any other text.
void from_json(const nlohmann::json& json, DashboardActivityPhase& phase);

}  // namespace kavrel
