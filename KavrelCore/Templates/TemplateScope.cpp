/*
 * Converts a template scope to its raw text and its Dutch label, and back from raw text. The
 * strict parser compares with the output of toString, so both directions share one spelling. The
 * lenient parser wraps the strict one and falls back to the system scope.
 */
#include "KavrelCore/Templates/TemplateScope.hpp"

namespace kavrel {

std::string_view toString(TemplateScope scope) {
    switch (scope) {
        case TemplateScope::system: return "system";
        case TemplateScope::organization: return "organization";
        case TemplateScope::team: return "team";
        case TemplateScope::user: return "user";
    }
    // Reached only by a value outside the enum, such as one made by a cast.
    return "system";
}

std::string_view dutchLabel(TemplateScope scope) {
    switch (scope) {
        case TemplateScope::system: return "Systeem";
        case TemplateScope::organization: return "Organisatie";
        case TemplateScope::team: return "Team";
        case TemplateScope::user: return "Persoonlijk";
    }
    return "Systeem";
}

std::optional<TemplateScope> templateScopeFromRawValue(std::string_view raw) {
    for (const auto scope : {TemplateScope::system, TemplateScope::organization, TemplateScope::team, TemplateScope::user}) {
        // Case counts: "Team" is a label and gives none, while "team" matches.
        if (toString(scope) == raw) return scope;
    }
    return std::nullopt;
}

TemplateScope templateScopeFromRaw(const std::optional<std::string>& raw) {
    if (!raw) return TemplateScope::system;
    return templateScopeFromRawValue(*raw).value_or(TemplateScope::system);
}

}  // namespace kavrel
