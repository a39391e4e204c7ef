/*
 * Fills, edits, checks and stores the settings behind a report template. A fresh configuration
 * starts from the built-in Dutch catalogues; the editing methods then change its lists in place
 * and give added entries generated ids. Reading JSON lays the stored values over those same
 * defaults and then maps tone, participant and title values onto the accepted ones, while writing
 * puts out what is held. Neither editing nor reading calls `validate`, so a caller has to ask for
 * it before saving. The preview calls forward to `TemplateBuilderPreview`, which reads the
 * configuration back.
 */
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

using Config = TemplateBuilderConfig;

// Newlines count as blank too, so a label of only spaces and line breaks trims to nothing, which
// `validate` and the methods adding custom entries refuse.
std::string trimmedLabel(std::string_view label) {
    return UnicodeText::trimmed(label, UnicodeText::TrimSet::whitespaceAndNewlines);
}

// A present, non-null member; a wrong type then fails in `get`.
const nlohmann::json* member(const nlohmann::json& json, const char* key) {
    // The result points into `json` itself, so it is usable only while that value lives and is not
    // changed.
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return nullptr;
    return &*it;
}

// Leaves `out` untouched when there is nothing to read, so the caller must have put the default
// there beforehand.
template <typename T>
void readIfPresent(const nlohmann::json& json, const char* key, T& out) {
    if (const auto* value = member(json, key)) out = value->get<T>();
}

void readVersion(const nlohmann::json& json, std::int64_t& out) {
    const auto* value = member(json, "version");
    if (!value) return;
    // Checked by hand because `get` would convert a floating-point number without complaint: 1.5
    // would be read as version 1.
    if (!value->is_number_integer()) {
        throw CoreJSON::DecodingError("builder_config: \"version\" is not a whole number");
    }
    out = value->get<std::int64_t>();
}

// A stored list replaces the default list as a whole; the two are not merged. A stored empty list
// therefore stays empty: "goals": [] leaves no goals at all, and `validate` then answers
// `noActiveGoal`. The array check comes first so that the error names the key.
template <typename T>
void readList(const nlohmann::json& json, const char* key, std::vector<T>& out) {
    const auto* value = member(json, key);
    if (!value) return;
    if (!value->is_array()) throw CoreJSON::DecodingError(std::string("builder_config: \"") + key + "\" is not a list");
    out = value->get<std::vector<T>>();
}

}  // namespace

// What is not set here keeps its member initialiser, such as tone "neutraal" and selected type
// "werkoverleg". The scope itself is not kept; it only decides whether the group id goes into the
// visible list.
Config Config::makeDefault(std::string name, TemplateScope scope, const std::optional<std::string>& teamId) {
    Config config;
    config.templateName = std::move(name);
    config.conversationTypes = defaultConversationTypes();
    config.goals = defaultGoals();
    config.sections = defaultSections();
    if (scope == TemplateScope::team && teamId) config.visibleTeamIds = {*teamId};
    return config;
}

// The ids are what gets stored and compared, the labels are only shown. "werkoverleg" has to stay
// in this list: it is the initial `selectedTypeId`, and without it a fresh configuration would
// fail `validate` with `missingType`.
std::vector<Config::IdLabel> Config::defaultConversationTypes() {
    return {
        {"werkoverleg", "Werkoverleg", std::nullopt},
        {"vergadering", "Vergadering", std::nullopt},
        {"verkoop", "Verkoopgesprek", std::nullopt},
        {"bestuur", "Bestuursvergadering", std::nullopt},
        {"interview", "Interview", std::nullopt},
        {"hr", "HR-gesprek", std::nullopt},
        {"advies", "Adviesgesprek", std::nullopt},
        {"school", "Schoolgesprek", std::nullopt},
        {"begeleiding", "Begeleidingsgesprek", std::nullopt},
        {"mdo", "Multidisciplinair overleg", std::nullopt},
        {"spraakmemo", "Spraakmemo", std::nullopt},
        {"dictaat", "Dictaat", std::nullopt},
        {"toespraak", "Toespraak", std::nullopt},
        {"bilateraal", "Bilateraal overleg", std::nullopt},
    };
}

// At least one goal must start switched on, otherwise an untouched configuration would not pass
// `validate`.
std::vector<Config::Toggleable> Config::defaultGoals() {
    return {
        {"beslissingen", "Beslissingen vastleggen", true, std::nullopt},
        {"acties", "Actiepunten toewijzen", true, std::nullopt},
        {"versturen", "Versturen naar deelnemers", true, std::nullopt},
        {"kennis", "Kennis delen", false, std::nullopt},
        {"voortgang", "Voortgang bewaken", false, std::nullopt},
    };
}

// The preview looks up its demo texts by these ids, and "actiepunten" also brings in the action
// items, so changing an id here means changing it there. "openvragen" and "aandacht" have no demo
// text and get a composed sentence.
std::vector<Config::Toggleable> Config::defaultSections() {
    return {
        {"samenvatting", "Samenvatting", true, std::nullopt},
        {"beslissingen", "Belangrijkste beslissingen", true, std::nullopt},
        {"actiepunten", "Actiepunten", true, std::nullopt},
        {"vervolg", "Vervolgafspraak", true, std::nullopt},
        {"openvragen", "Open vragen", false, std::nullopt},
        {"aandacht", "Aandachtspunten", false, std::nullopt},
    };
}

// The checks run in a fixed order and stop at the first failure: a configuration with a blank name
// and no active goal reports only `missingName`. The selected type must be in the list, not just
// non-empty, so removing a selected type without choosing another is caught here.
std::optional<Config::ValidationError> Config::validate() const {
    if (trimmedLabel(templateName).empty()) return ValidationError::missingName;
    if (std::none_of(conversationTypes.begin(), conversationTypes.end(),
                     [&](const IdLabel& type) { return type.id == selectedTypeId; })) {
        return ValidationError::missingType;
    }
    if (std::none_of(goals.begin(), goals.end(), [](const Toggleable& goal) { return goal.on; })) {
        return ValidationError::noActiveGoal;
    }
    if (std::none_of(sections.begin(), sections.end(), [](const Toggleable& section) { return section.on; })) {
        return ValidationError::noActiveSection;
    }
    return std::nullopt;
}

std::string Config::selectedTypeLabel() const {
    for (const auto& type : conversationTypes) {
        if (type.id == selectedTypeId) return type.label;
    }
    return selectedTypeId;
}

void Config::moveSection(std::string_view id, bool up) {
    const auto it = std::find_if(sections.begin(), sections.end(), [&](const Toggleable& s) { return s.id == id; });
    if (it != sections.end()) moveSectionAt(static_cast<std::size_t>(it - sections.begin()), up);
}

// With three sections, index 2 moved down stays put because 2 + 1 is not below 3, and index 0
// moved up stays put as well. The test adds to the index instead of subtracting from the unsigned
// size.
void Config::moveSectionAt(std::size_t index, bool up) {
    if (index >= sections.size()) return;
    if (up) {
        if (index > 0) std::swap(sections[index], sections[index - 1]);
    } else if (index + 1 < sections.size()) {
        std::swap(sections[index], sections[index + 1]);
    }
}

// The new section goes to the end of the report order, switched on and marked as custom. A blank
// label is ignored without telling the caller.
void Config::addCustomSection(std::string_view label) {
    auto text = trimmedLabel(label);
    if (text.empty()) return;
    sections.push_back({uid("section"), std::move(text), true, true});
}

void Config::addCustomGoal(std::string_view label) {
    auto text = trimmedLabel(label);
    if (text.empty()) return;
    goals.push_back({uid("goal"), std::move(text), true, true});
}

void Config::addCustomType(std::string_view label) {
    auto text = trimmedLabel(label);
    if (text.empty()) return;
    auto id = uid("type");
    // Adding a type also selects it. The id is copied here because the next line moves it into the
    // list.
    selectedTypeId = id;
    conversationTypes.push_back({std::move(id), std::move(text), true});
}

bool Config::addTerm(std::string_view line) {
    // Only the first equals sign splits the line, so "KPI = doel = norm" gives the abbreviation
    // "KPI" and the meaning "doel = norm". A line with either side blank, such as "KPI =", is
    // turned down before anything is added.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    auto abbreviation = UnicodeText::trimmed(line.substr(0, equals), UnicodeText::TrimSet::whitespace);
    auto meaning = UnicodeText::trimmed(line.substr(equals + 1), UnicodeText::TrimSet::whitespace);
    if (abbreviation.empty() || meaning.empty()) return false;
    terms.push_back({uid("term"), std::move(abbreviation), std::move(meaning)});
    return true;
}

// A UUID starting "3F2A9C1B" gives "goal_3f2a9c1" for the prefix "goal". Seven digits leave about
// 268 million values per prefix, and no check is made against ids already in use.
std::string Config::uid(std::string_view prefix) {
    std::string hex;
    for (const char c : UnicodeText::lowercased(randomUUID())) {
        if (c != '-') hex.push_back(c);
    }
    return std::string(prefix) + "_" + hex.substr(0, 7);
}

// Each result maps to itself, so normalising twice is harmless; the preview relies on this when it
// normalises a tone that was already normalised on reading. The comparison is case-sensitive:
// "formeel" becomes "zakelijk", but "Zakelijk" falls through to "neutraal".
std::string Config::normalizeTone(std::string_view tone) {
    if (tone == "zakelijk" || tone == "neutraal" || tone == "informeel") return std::string(tone);
    if (tone == "vriendelijk") return "informeel";
    if (tone == "formeel") return "zakelijk";
    return "neutraal";
}

// "rol" and "spreker" both become "anoniem"; an unknown or empty value becomes "naam", which is
// also the field's initial value.
std::string Config::normalizeParticipantReference(std::string_view reference) {
    if (reference == "naam" || reference == "wij" || reference == "anoniem") return std::string(reference);
    if (reference == "rol" || reference == "spreker") return "anoniem";
    return "naam";
}

// The value "type" turns into "name_type", so the name is part of the title in both accepted
// formats.
std::string Config::normalizeTitleFormat(std::string_view titleFormat) {
    if (titleFormat == "name_type" || titleFormat == "type") return "name_type";
    return "name";
}

Config::Preview Config::buildPreview() const { return Preview::build(*this); }

std::vector<Config::Preview::Action> Config::previewActiepunten(std::string_view tone, std::string_view length) {
    return Preview::actiepunten(tone, length);
}

std::string_view dutchText(Config::ValidationError error) {
    switch (error) {
        case Config::ValidationError::missingName: return "Geef het sjabloon een naam.";
        case Config::ValidationError::missingType: return "Kies een gesprekstype.";
        case Config::ValidationError::noActiveGoal: return "Kies minimaal een doel.";
        case Config::ValidationError::noActiveSection: return "Kies minimaal een sectie.";
    }
    // Reached only for a value outside the enumeration. The switch has no default branch, so a
    // compiler can warn when a new error lacks its text.
    return "Geef het sjabloon een naam.";
}

void to_json(nlohmann::json& json, const Config::IdLabel& type) {
    json = nlohmann::json::object();
    json["id"] = type.id;
    json["label"] = type.label;
    CoreJSON::putOptional(json, "custom", type.custom);
}

void from_json(const nlohmann::json& json, Config::IdLabel& type) {
    type.id = json.at("id").get<std::string>();
    type.label = json.at("label").get<std::string>();
    CoreJSON::getOptional(json, "custom", type.custom);
}

void to_json(nlohmann::json& json, const Config::Toggleable& entry) {
    json = nlohmann::json::object();
    json["id"] = entry.id;
    json["label"] = entry.label;
    json["on"] = entry.on;
    CoreJSON::putOptional(json, "custom", entry.custom);
}

void from_json(const nlohmann::json& json, Config::Toggleable& entry) {
    entry.id = json.at("id").get<std::string>();
    entry.label = json.at("label").get<std::string>();
    entry.on = json.at("on").get<bool>();
    CoreJSON::getOptional(json, "custom", entry.custom);
}

void to_json(nlohmann::json& json, const Config::Term& term) {
    json = nlohmann::json::object();
    CoreJSON::putOptional(json, "id", term.id);
    CoreJSON::putOptional(json, "afk", term.afk);
    json["betekenis"] = term.betekenis;
}

void from_json(const nlohmann::json& json, Config::Term& term) {
    CoreJSON::getOptional(json, "id", term.id);
    CoreJSON::getOptional(json, "afk", term.afk);
    // Tried second so that "afk" wins when both keys are there. An entry read through "afkorting"
    // is written back under "afk", so saving moves it to the current key.
    if (!term.afk) CoreJSON::getOptional(json, "afkorting", term.afk);
    term.betekenis = json.at("betekenis").get<std::string>();
}

// The lists are converted through the element overloads above. Values go out unnormalised, so a
// tone assigned directly in code is stored exactly as it was set.
void to_json(nlohmann::json& json, const Config& config) {
    json = nlohmann::json::object();
    json["version"] = config.version;
    json["templateName"] = config.templateName;
    json["titleFormat"] = config.titleFormat;
    json["conversationTypes"] = config.conversationTypes;
    json["selectedTypeId"] = config.selectedTypeId;
    json["goals"] = config.goals;
    json["sections"] = config.sections;
    json["reportLength"] = config.reportLength;
    json["literalQuotes"] = config.literalQuotes;
    json["tone"] = config.tone;
    json["participantReference"] = config.participantReference;
    json["terms"] = config.terms;
    json["context"] = config.context;
    json["visibleTeamIds"] = config.visibleTeamIds;
}

void from_json(const nlohmann::json& json, Config& config) {
    if (!json.is_object()) throw CoreJSON::DecodingError("builder_config is not an object");
    // Settings saved by an older builder may lack keys added since: those take their default,
    // so opening and saving such a template keeps everything it did store.
    Config read = Config::makeDefault("", TemplateScope::organization, std::nullopt);
    // Everything is read into the local copy, which already holds the defaults, so each missing
    // key needs no handling of its own.
    readVersion(json, read.version);
    readIfPresent(json, "templateName", read.templateName);
    readIfPresent(json, "titleFormat", read.titleFormat);
    readList(json, "conversationTypes", read.conversationTypes);
    readIfPresent(json, "selectedTypeId", read.selectedTypeId);
    readList(json, "goals", read.goals);
    readList(json, "sections", read.sections);
    readIfPresent(json, "reportLength", read.reportLength);
    readIfPresent(json, "literalQuotes", read.literalQuotes);
    readIfPresent(json, "tone", read.tone);
    readIfPresent(json, "participantReference", read.participantReference);
    readList(json, "terms", read.terms);
    readIfPresent(json, "context", read.context);
    readList(json, "visibleTeamIds", read.visibleTeamIds);
    // Runs after all reading so that it sees the final values. `reportLength` is not normalised;
    // the preview treats an unknown length as "gemiddeld".
    read.titleFormat = Config::normalizeTitleFormat(read.titleFormat);
    read.tone = Config::normalizeTone(read.tone);
    read.participantReference = Config::normalizeParticipantReference(read.participantReference);
    // Assigned last, so a throw from any read above leaves the caller's configuration as it was.
    config = std::move(read);
}

}  // namespace kavrel
