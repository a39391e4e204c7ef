#pragma once

#include "KavrelCore/Templates/PromptTemplate.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// The template chooser's three lists.
struct TemplateChooserSections {
    std::vector<PromptTemplate> recents;
    /// Organisation, group and personal templates.
    std::vector<PromptTemplate> organization;
    std::vector<PromptTemplate> system;

    bool operator==(const TemplateChooserSections&) const = default;

    /// How many recents the chooser shows.
    static constexpr int sheetMaxVisible = 3;

    /// Splits the usable templates; `recents` is what `TemplateRecentsStore::recents` gave for
    /// the same list, `openSelectionId` the template selected in the chooser (left out of recents).
    static TemplateChooserSections build(const std::vector<PromptTemplate>& templates,
                                         const std::vector<PromptTemplate>& recents,
                                         const std::optional<std::string>& openSelectionId);
};

}  // namespace kavrel
