#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// Where the backend's generation of a template's prompt stands.
enum class TemplateGenerationStatus { pending, regenerating, ready, failed };

std::string_view toString(TemplateGenerationStatus status);
/// A text outside the four raw values gives none.
std::optional<TemplateGenerationStatus> generationStatusFromRaw(std::string_view raw);
/// "Wordt aangemaakt", "Wordt bijgewerkt", none, "Genereren mislukt".
std::optional<std::string_view> badgeText(TemplateGenerationStatus status);

void to_json(nlohmann::json& json, TemplateGenerationStatus status);
/// Throws CoreJSON::DecodingError for a text outside the four raw values.
void from_json(const nlohmann::json& json, TemplateGenerationStatus& status);

}  // namespace kavrel
