/*
 * Maps the generation status to its raw text, its Dutch badge and JSON, and reads it back from
 * text. Parsing compares the input with what toString gives for each status, so the spellings live
 * in one place and both directions stay in step. The JSON functions go through the same pair and
 * turn unknown text into a decoding error.
 */
#include "KavrelCore/Templates/TemplateGenerationStatus.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

std::string_view toString(TemplateGenerationStatus status) {
    switch (status) {
        case TemplateGenerationStatus::pending: return "pending";
        case TemplateGenerationStatus::regenerating: return "regenerating";
        case TemplateGenerationStatus::ready: return "ready";
        case TemplateGenerationStatus::failed: return "failed";
    }
    return "ready";
}

std::optional<TemplateGenerationStatus> generationStatusFromRaw(std::string_view raw) {
    // A new enum value has to join this list as well as the switch above, or its text would be
    // written but not read back.
    for (const auto status : {TemplateGenerationStatus::pending, TemplateGenerationStatus::regenerating,
                              TemplateGenerationStatus::ready, TemplateGenerationStatus::failed}) {
        if (toString(status) == raw) return status;
    }
    return std::nullopt;
}

std::optional<std::string_view> badgeText(TemplateGenerationStatus status) {
    switch (status) {
        case TemplateGenerationStatus::pending: return "Wordt aangemaakt";
        case TemplateGenerationStatus::regenerating: return "Wordt bijgewerkt";
        case TemplateGenerationStatus::ready: return std::nullopt;
        case TemplateGenerationStatus::failed: return "Genereren mislukt";
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, TemplateGenerationStatus status) { json = std::string(toString(status)); }

void from_json(const nlohmann::json& json, TemplateGenerationStatus& status) {
    const auto raw = json.get<std::string>();
    const auto parsed = generationStatusFromRaw(raw);
    // Thrown before the assignment, so a failed read leaves the caller's status as it was.
    if (!parsed) throw CoreJSON::DecodingError("Unknown generation status: " + raw);
    status = *parsed;
}

}  // namespace kavrel
