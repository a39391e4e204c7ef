/*
 * Checks TemplateBuilderConfig as a plain value: what makeDefault() fills in, what validate()
 * rejects, how entries are added, moved and parsed, and how the config goes to JSON and back.
 * Tests build their own config, usually through valid(), change that copy and compare fields or
 * the whole object, so they share no state and can run in any order. The JSON tests rest on one
 * asymmetry: writing emits the fields exactly as held, while reading maps older words to current
 * ones, fills missing keys and throws on values of the wrong type.
 */
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

using namespace kavrel;
using nlohmann::json;
using Config = TemplateBuilderConfig;

namespace {

// Passes validate() unchanged: the name is not blank, the selected type is in the catalogue, and
// goals and sections are switched on. A test can therefore break one thing at a time.
Config valid() { return Config::makeDefault("Weekstart", TemplateScope::organization, std::nullopt); }

// Keeps the stored order, so comparing the result checks order and membership without depending on
// labels or switches.
std::vector<std::string> sectionIds(const Config& config) {
    std::vector<std::string> ids;
    for (const auto& section : config.sections) ids.push_back(section.id);
    return ids;
}

}  // namespace

TEST(TemplateBuilderConfig, DefaultsFollowTheCatalogue) {
    const auto config = valid();
    EXPECT_EQ(config.version, 1);
    EXPECT_EQ(config.templateName, "Weekstart");
    EXPECT_EQ(config.titleFormat, "name");
    // ASSERT stops the test here, because the indexed reads below would run past the end of a
    // shorter list.
    ASSERT_EQ(config.conversationTypes.size(), 14u);
    EXPECT_EQ(config.conversationTypes[9].label, "Multidisciplinair overleg");
    EXPECT_EQ(config.selectedTypeId, "werkoverleg");
    ASSERT_EQ(config.goals.size(), 5u);
    EXPECT_TRUE(config.goals[2].on);
    EXPECT_FALSE(config.goals[3].on);
    EXPECT_EQ(sectionIds(config),
              (std::vector<std::string>{"samenvatting", "beslissingen", "actiepunten", "vervolg", "openvragen", "aandacht"}));
    EXPECT_EQ(config.reportLength, "gemiddeld");
    EXPECT_EQ(config.tone, "neutraal");
    EXPECT_EQ(config.participantReference, "naam");
    EXPECT_TRUE(config.terms.empty());
    // Catalogue entries leave the flag unset instead of false, which is what keeps the key out of
    // their JSON.
    EXPECT_FALSE(config.conversationTypes[0].custom.has_value());

    // The group id counts only for team scope. Organization scope drops it, and team scope without
    // an id gives an empty list, not a list with a blank entry.
    EXPECT_EQ(Config::makeDefault("", TemplateScope::team, "g1").visibleTeamIds, std::vector<std::string>{"g1"});
    EXPECT_TRUE(Config::makeDefault("", TemplateScope::organization, "g1").visibleTeamIds.empty());
    EXPECT_TRUE(Config::makeDefault("", TemplateScope::team, std::nullopt).visibleTeamIds.empty());
}

TEST(TemplateBuilderConfig, ValidationReportsTheFirstProblemInOrder) {
    EXPECT_EQ(valid().validate(), std::nullopt);

    auto blankName = valid();
    // The string is not empty, so a plain emptiness test would let it through; validate() has to
    // ignore whitespace, including newlines and tabs.
    blankName.templateName = " \n\t ";
    EXPECT_EQ(blankName.validate(), Config::ValidationError::missingName);
    EXPECT_EQ(dutchText(*blankName.validate()), "Geef het sjabloon een naam.");
    EXPECT_EQ(Config::makeDefault("", TemplateScope::organization, std::nullopt).validate(),
              Config::ValidationError::missingName);

    auto padded = valid();
    padded.templateName = "  Notulen  ";
    EXPECT_EQ(padded.validate(), std::nullopt);

    auto unknownType = valid();
    unknownType.selectedTypeId = "podcast";
    EXPECT_EQ(unknownType.validate(), Config::ValidationError::missingType);
    EXPECT_EQ(dutchText(Config::ValidationError::missingType), "Kies een gesprekstype.");
    // With no matching type the label falls back to the raw id, so callers still get text to show.
    EXPECT_EQ(unknownType.selectedTypeLabel(), "podcast");

    // Goals and sections are both off, yet only the goal problem is reported, because goals are
    // checked first. Switching one goal on then uncovers the section problem.
    auto nothingOn = valid();
    for (auto& goal : nothingOn.goals) goal.on = false;
    for (auto& section : nothingOn.sections) section.on = false;
    EXPECT_EQ(nothingOn.validate(), Config::ValidationError::noActiveGoal);
    EXPECT_EQ(dutchText(Config::ValidationError::noActiveGoal), "Kies minimaal een doel.");
    nothingOn.goals[4].on = true;
    EXPECT_EQ(nothingOn.validate(), Config::ValidationError::noActiveSection);
    EXPECT_EQ(dutchText(Config::ValidationError::noActiveSection), "Kies minimaal een sectie.");
}

TEST(TemplateBuilderConfig, AddsOwnEntriesWithFreshIds) {
    auto config = valid();
    config.addCustomType("  Retrospective  ");
    ASSERT_EQ(config.conversationTypes.size(), 15u);
    // This reference points into the vector, so it holds only while no further type is appended.
    // The section and goal added below go into other vectors and leave it valid.
    const auto& type = config.conversationTypes.back();
    EXPECT_EQ(type.label, "Retrospective");
    EXPECT_EQ(type.custom, true);
    // regex_match needs the whole string to fit: the prefix, an underscore and exactly seven
    // lowercase hex digits, 12 characters in total for a type.
    EXPECT_TRUE(std::regex_match(type.id, std::regex("type_[0-9a-f]{7}"))) << type.id;
    EXPECT_EQ(config.selectedTypeId, type.id);
    EXPECT_EQ(config.selectedTypeLabel(), "Retrospective");

    config.addCustomSection("Risico's");
    EXPECT_EQ(config.sections.back().label, "Risico's");
    EXPECT_TRUE(config.sections.back().on);
    EXPECT_EQ(config.sections.back().custom, true);
    // Only the length is checked: 15 characters fit the eight of "section_" plus seven digits.
    EXPECT_EQ(config.sections.back().id.size(), 15u);

    config.addCustomGoal("Draagvlak");
    EXPECT_TRUE(std::regex_match(config.goals.back().id, std::regex("goal_[0-9a-f]{7}")));
    // Adding a section or goal leaves the selection alone; only adding a type moves it.
    EXPECT_EQ(config.selectedTypeId, type.id);

    // A full copy, so the comparison below also catches a blank label that adds nothing but still
    // changes the selected type.
    const auto before = config;
    config.addCustomType(" \n ");
    config.addCustomGoal("");
    config.addCustomSection("\t");
    EXPECT_EQ(config, before);
    // The prefix is the same in both calls, so the difference has to come from the part after it.
    EXPECT_NE(Config::uid("term"), Config::uid("term"));
}

TEST(TemplateBuilderConfig, MovesOnlySectionsAndStopsAtTheEnds) {
    auto config = valid();
    // True moves a section one place towards the front: "vervolg" goes from index 3 to 2 and
    // "actiepunten" takes its old place.
    config.moveSection("vervolg", true);
    EXPECT_EQ(sectionIds(config),
              (std::vector<std::string>{"samenvatting", "beslissingen", "vervolg", "actiepunten", "openvragen", "aandacht"}));
    // The next three calls must change nothing: the first section cannot go up, the last cannot go
    // down, and an unknown id is ignored.
    const auto moved = config;
    config.moveSection("samenvatting", true);
    config.moveSection("aandacht", false);
    config.moveSection("nergens", false);
    EXPECT_EQ(config, moved);
    config.moveSection("samenvatting", false);
    EXPECT_EQ(sectionIds(config)[0], "beslissingen");
}

TEST(TemplateBuilderConfig, ParsesGlossaryLines) {
    auto config = valid();
    EXPECT_TRUE(config.addTerm("  MDO =  multidisciplinair overleg "));
    ASSERT_EQ(config.terms.size(), 1u);
    EXPECT_EQ(config.terms[0].afk, "MDO");
    EXPECT_EQ(config.terms[0].betekenis, "multidisciplinair overleg");
    EXPECT_TRUE(std::regex_match(*config.terms[0].id, std::regex("term_[0-9a-f]{7}")));

    // Only the first equals sign splits the line; later ones stay part of the meaning.
    EXPECT_TRUE(config.addTerm("a=b=c"));
    EXPECT_EQ(config.terms[1].afk, "a");
    EXPECT_EQ(config.terms[1].betekenis, "b=c");

    // A line needs an equals sign with non-blank text on both sides. Anything else returns false
    // and adds nothing, so the count stays at 2.
    for (const char* bad : {"geen gelijkteken", " = betekenis", "afk =  ", "="}) {
        EXPECT_FALSE(config.addTerm(bad)) << bad;
    }
    EXPECT_EQ(config.terms.size(), 2u);
}

TEST(TemplateBuilderConfig, WritesAllFourteenKeysAsHeld) {
    auto config = valid();
    config.tone = "formeel";  // written as held, normalised only when read
    // The term has no id, and the expected JSON has no id key: an unset optional is left out, not
    // written as null.
    config.terms = {{std::nullopt, "KPI", "kernprestatie-indicator"}};
    const json encoded = config;
    EXPECT_EQ(encoded.size(), 14u);
    EXPECT_EQ(encoded.at("tone"), "formeel");
    EXPECT_EQ(encoded.at("terms"), json::parse(R"([{"afk":"KPI","betekenis":"kernprestatie-indicator"}])"));
    EXPECT_FALSE(encoded.at("conversationTypes")[0].contains("custom"));
    // An empty list is still written as [], which keeps the key count at fourteen.
    EXPECT_EQ(encoded.at("visibleTeamIds"), json::array());
}

TEST(TemplateBuilderConfig, ReadingNormalisesOlderVocabulary) {
    // Starting from a complete, current object means that only the four keys replaced below carry
    // older values.
    json stored = valid();
    stored["tone"] = "formeel";
    stored["participantReference"] = "rol";
    stored["titleFormat"] = "type";
    stored["terms"] = json::parse(R"([{"afkorting":"AV","betekenis":"Algemene vergadering"}])");
    const auto config = stored.get<Config>();
    EXPECT_EQ(config.tone, "zakelijk");
    EXPECT_EQ(config.participantReference, "anoniem");
    EXPECT_EQ(config.titleFormat, "name_type");
    ASSERT_EQ(config.terms.size(), 1u);
    EXPECT_EQ(config.terms[0].afk, "AV");
    // Reading does not invent an id for a term stored without one, so writing it again adds no
    // key.
    EXPECT_EQ(config.terms[0].id, std::nullopt);

    // Writing after reading emits the current words and the "afk" key, so one load and save brings
    // stored settings up to date.
    const json written = config;
    EXPECT_EQ(written.at("tone"), "zakelijk");
    EXPECT_EQ(written.at("terms"), json::parse(R"([{"afk":"AV","betekenis":"Algemene vergadering"}])"));
}

TEST(TemplateBuilderConfig, NormalisationTables) {
    // Matching is case sensitive: "formeel" becomes "zakelijk", but "Formeel" is an unknown word
    // and falls back to "neutraal", as the empty string does.
    const std::vector<std::pair<std::string, std::string>> tones{
        {"zakelijk", "zakelijk"}, {"neutraal", "neutraal"}, {"informeel", "informeel"},
        {"vriendelijk", "informeel"}, {"formeel", "zakelijk"}, {"Formeel", "neutraal"}, {"", "neutraal"}};
    for (const auto& [in, out] : tones) EXPECT_EQ(Config::normalizeTone(in), out) << in;
    // The fallback here is "naam", which is where "Wij" ends up because of its capital.
    const std::vector<std::pair<std::string, std::string>> references{
        {"naam", "naam"}, {"wij", "wij"}, {"anoniem", "anoniem"}, {"rol", "anoniem"}, {"spreker", "anoniem"},
        {"Wij", "naam"}};
    for (const auto& [in, out] : references) EXPECT_EQ(Config::normalizeParticipantReference(in), out) << in;
    json stored = valid();
    stored["titleFormat"] = "Name_Type";
    EXPECT_EQ(stored.get<Config>().titleFormat, "name");
    stored["titleFormat"] = "name_type";
    EXPECT_EQ(stored.get<Config>().titleFormat, "name_type");
}

TEST(TemplateBuilderConfig, OlderSettingsWithMissingKeysKeepWhatTheyStored) {
    // Saved before the groups and the glossary existed: everything stored is kept, the rest
    // takes its default, so re-saving such a template loses nothing.
    const auto stored = json::parse(R"({
        "version": 1, "templateName": "Bestuur", "titleFormat": "name",
        "conversationTypes": [{"id":"bestuur","label":"Bestuursvergadering"}],
        "selectedTypeId": "bestuur",
        "goals": [{"id":"beslissingen","label":"Beslissingen vastleggen","on":true}],
        "sections": [{"id":"samenvatting","label":"Samenvatting","on":true}],
        "reportLength": "uitgebreid", "literalQuotes": true, "tone": "zakelijk",
        "participantReference": "wij", "context": "Stichting"
    })");
    const auto config = stored.get<Config>();
    EXPECT_EQ(config.templateName, "Bestuur");
    // Stored lists replace the defaults instead of being merged with them: one type here, not the
    // catalogue's fourteen.
    EXPECT_EQ(config.conversationTypes.size(), 1u);
    EXPECT_EQ(config.sections.size(), 1u);
    EXPECT_EQ(config.reportLength, "uitgebreid");
    EXPECT_TRUE(config.literalQuotes);
    EXPECT_EQ(config.context, "Stichting");
    EXPECT_TRUE(config.terms.empty());
    EXPECT_TRUE(config.visibleTeamIds.empty());

    // An empty object reads without error and equals a default config with an empty name, which
    // validate() would still reject.
    const auto empty = json::object().get<Config>();
    EXPECT_EQ(empty, Config::makeDefault("", TemplateScope::organization, std::nullopt));
    // An explicit null counts as a missing key here, not as a wrong type.
    json withNull = stored;
    withNull["visibleTeamIds"] = nullptr;
    EXPECT_TRUE(withNull.get<Config>().visibleTeamIds.empty());
}

TEST(TemplateBuilderConfig, AValueOfTheWrongTypeFailsTheRead) {
    const json base = valid();
    // A missing top-level key is tolerated, but a wrong value is not, nor is a list entry that
    // lacks a required field, such as a term without "betekenis" or a section without "on". The
    // 1.5 case matters because nlohmann's plain integer conversion would silently cut it to 1.
    const std::vector<std::pair<const char*, json>> wrong{
        {"version", "1"},          {"version", 1.5},          {"templateName", 3},
        {"conversationTypes", "x"}, {"goals", json::object()}, {"literalQuotes", "ja"},
        {"visibleTeamIds", json::array({1})}, {"terms", json::parse(R"([{"afk":"A"}])")},
        {"sections", json::parse(R"([{"id":"s","label":"S"}])")}};
    for (const auto& [key, value] : wrong) {
        // A fresh copy per case, so each failure comes from one wrong value and not from an
        // earlier one.
        json stored = base;
        stored[key] = value;
        EXPECT_ANY_THROW((void)stored.get<Config>()) << key << " = " << value.dump();
    }
    EXPECT_ANY_THROW((void)json::array().get<Config>());
}
