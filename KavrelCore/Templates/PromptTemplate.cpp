/*
 * Derives from a template's generation status whether it can be used for a recording and which
 * badge it shows.
 */
#include "KavrelCore/Templates/PromptTemplate.hpp"

namespace kavrel {

bool PromptTemplate::isUsableForRecording() const {
    if (!generationStatus) return true;
    switch (*generationStatus) {
        case TemplateGenerationStatus::ready:
        case TemplateGenerationStatus::regenerating: return true;
        case TemplateGenerationStatus::pending:
        // An earlier generation date keeps a template usable while a new attempt is pending or
        // failed.
        case TemplateGenerationStatus::failed: return generatedAt.has_value();
    }
    return true;
}

std::optional<std::string_view> PromptTemplate::statusBadge() const {
    if (!generationStatus) return std::nullopt;
    return badgeText(*generationStatus);
}

}  // namespace kavrel
