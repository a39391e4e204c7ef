#pragma once

#include "KavrelCore/Templates/TemplateBuilderPreview.hpp"
#include "KavrelCore/Templates/TemplateScope.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The builder settings a report template is made from; stored as the template row's
/// "builder_config" value. A plain value: the builder sheet edits a copy.
struct TemplateBuilderConfig {
    /// A conversation type; `custom` is true for a type the user added, absent for catalogue entries.
    struct IdLabel {
        std::string id;
        std::string label;
        std::optional<bool> custom;

        bool operator==(const IdLabel&) const = default;
    };

    /// A goal or a section, switched on or off.
    struct Toggleable {
        std::string id;
        std::string label;
        bool on = false;
        std::optional<bool> custom;

        bool operator==(const Toggleable&) const = default;
    };

    /// A glossary entry: an abbreviation or term and its meaning.
    struct Term {
        std::optional<std::string> id;
        std::optional<std::string> afk;
        std::string betekenis;

        bool operator==(const Term&) const = default;
    };

    /// The first thing that keeps a configuration from being saved.
    enum class ValidationError { missingName, missingType, noActiveGoal, noActiveSection };

    using Preview = TemplateBuilderPreview;

    std::int64_t version = 1;
    std::string templateName;
    /// "name" or "name_type".
    std::string titleFormat = "name";
    std::vector<IdLabel> conversationTypes;
    std::string selectedTypeId = "werkoverleg";
    std::vector<Toggleable> goals;
    /// In report order.
    std::vector<Toggleable> sections;
    /// "beknopt", "gemiddeld" or "uitgebreid".
    std::string reportLength = "gemiddeld";
    bool literalQuotes = false;
    /// "zakelijk", "neutraal" or "informeel".
    std::string tone = "neutraal";
    /// "naam", "wij" or "anoniem".
    std::string participantReference = "naam";
    std::vector<Term> terms;
    std::string context;
    /// Groups that may use the template; empty means the whole organisation.
    std::vector<std::string> visibleTeamIds;

    bool operator==(const TemplateBuilderConfig&) const = default;

    /// The catalogue defaults with `templateName` = name; `visibleTeamIds` = [teamId] only for
    /// scope `team` with a group id.
    static TemplateBuilderConfig makeDefault(std::string name, TemplateScope scope,
                                             const std::optional<std::string>& teamId);
    static std::vector<IdLabel> defaultConversationTypes();
    static std::vector<Toggleable> defaultGoals();
    static std::vector<Toggleable> defaultSections();

    std::optional<ValidationError> validate() const;
    /// The label of the selected type; the bare id when no type has it.
    std::string selectedTypeLabel() const;

    void moveSection(std::string_view id, bool up);
    /// Swaps the section at `index` with its neighbour above (`up`) or below; nothing at the
    /// ends of the list or for an index beyond it.
    void moveSectionAt(std::size_t index, bool up);
    void addCustomSection(std::string_view label);
    void addCustomGoal(std::string_view label);
    void addCustomType(std::string_view label);
    /// Parses "afk = betekenis"; false (and no change) when the line does not parse.
    bool addTerm(std::string_view line);

    /// "<prefix>_" and seven lower-case hexadecimal digits of a fresh UUID.
    static std::string uid(std::string_view prefix);
    static std::string normalizeTone(std::string_view tone);
    static std::string normalizeParticipantReference(std::string_view reference);
    static std::string normalizeTitleFormat(std::string_view titleFormat);

    /// The demo report of these settings; pure.
    Preview buildPreview() const;
    /// The demo action items for a tone and length as stored.
    static std::vector<Preview::Action> previewActiepunten(std::string_view tone, std::string_view length);
};

std::string_view dutchText(TemplateBuilderConfig::ValidationError error);

void to_json(nlohmann::json& json, const TemplateBuilderConfig::IdLabel& type);
void from_json(const nlohmann::json& json, TemplateBuilderConfig::IdLabel& type);
void to_json(nlohmann::json& json, const TemplateBuilderConfig::Toggleable& entry);
void from_json(const nlohmann::json& json, TemplateBuilderConfig::Toggleable& entry);
/// Writes "afk" and "id" only when present, never the older "afkorting".
void to_json(nlohmann::json& json, const TemplateBuilderConfig::Term& term);
/// Reads "afkorting" when "afk" is missing or null.
void from_json(const nlohmann::json& json, TemplateBuilderConfig::Term& term);

/// All fourteen keys, values as held.
void to_json(nlohmann::json& json, const TemplateBuilderConfig& config);
/// Stored settings of any age: a missing (or null) key takes its default, a value of the wrong
/// type throws. `titleFormat`, `tone` and `participantReference` are normalised.
void from_json(const nlohmann::json& json, TemplateBuilderConfig& config);

}  // namespace kavrel
