/*
 * Sorts usable templates into system and other lists, then picks the recents from them. The first
 * pass must finish before the second, which accepts only ids it collected; input order is kept
 * throughout.
 */
#include "KavrelCore/Templates/TemplateChooserSections.hpp"

#include <set>

namespace kavrel {

TemplateChooserSections TemplateChooserSections::build(const std::vector<PromptTemplate>& templates,
                                                       const std::vector<PromptTemplate>& recents,
                                                       const std::optional<std::string>& openSelectionId) {
    TemplateChooserSections sections;
    std::set<std::string, std::less<>> usableIds;
    for (const auto& item : templates) {
        if (!item.isUsableForRecording()) continue;
        usableIds.insert(item.id);
        (item.scope == TemplateScope::system ? sections.system : sections.organization).push_back(item);
    }
    for (const auto& item : recents) {
        // Counts accepted entries only: if the first of four usable recents is the open selection,
        // the other three still appear.
        if (static_cast<int>(sections.recents.size()) >= sheetMaxVisible) break;
        if (openSelectionId && item.id == *openSelectionId) continue;
        if (!usableIds.contains(item.id)) continue;
        sections.recents.push_back(item);
    }
    return sections;
}

}  // namespace kavrel
