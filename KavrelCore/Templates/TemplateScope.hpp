#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

/// To whom a report template belongs (`PromptTemplate::Scope`).
enum class TemplateScope { system, organization, team, user };

/// The raw value: the case name.
std::string_view toString(TemplateScope scope);
/// "Systeem", "Organisatie", "Team", "Persoonlijk".
std::string_view dutchLabel(TemplateScope scope);

/// Exact match of a raw value; any other text gives none.
std::optional<TemplateScope> templateScopeFromRawValue(std::string_view raw);
/// Like `templateScopeFromRawValue`, but absent or unknown text gives `system`.
TemplateScope templateScopeFromRaw(const std::optional<std::string>& raw);

}  // namespace kavrel
