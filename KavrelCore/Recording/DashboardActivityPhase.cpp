/*
 * Maps each phase to its text and back; the JSON functions go through the same pair, so file and
 * code share one spelling.
 */
#include "KavrelCore/Recording/DashboardActivityPhase.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

std::string_view toString(DashboardActivityPhase phase) {
    switch (phase) {
        case DashboardActivityPhase::submitted: return "submitted";
        case DashboardActivityPhase::transcribing: return "transcribing";
        case DashboardActivityPhase::generating: return "generating";
        case DashboardActivityPhase::delivered: return "delivered";
    }
    // Reached only by a value outside the four enumerators, which gives an empty text.
    return {};
}

std::optional<DashboardActivityPhase> dashboardActivityPhaseFromString(std::string_view text) {
    // Parsing searches the texts of toString, so a new phase must join this list too, or it could
    // be written but not read back.
    for (auto phase : {DashboardActivityPhase::submitted, DashboardActivityPhase::transcribing,
                       DashboardActivityPhase::generating, DashboardActivityPhase::delivered}) {
        if (toString(phase) == text) return phase;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, DashboardActivityPhase phase) { json = std::string(toString(phase)); }

void from_json(const nlohmann::json& json, DashboardActivityPhase& phase) {
    const auto& text = json.get_ref<const std::string&>();
    const auto parsed = dashboardActivityPhaseFromString(text);
    if (!parsed) throw CoreJSON::DecodingError("Unknown activity phase: " + text);
    phase = *parsed;
}

}  // namespace kavrel
