/*
 * Checks what buildPreview() derives from a config (title, type label, switched-on sections with
 * sample texts, glossary) and the sample header values in TemplatePreviewDemo. Tests change
 * settings in memory and build again, since a preview is a snapshot that does not follow later
 * edits. No JSON is read here, so older tone words reach the text lookup without being normalised
 * and have to be understood there. The date tests pass in both the moment and the time zone, which
 * makes them independent of the machine's clock and zone.
 */
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"
#include "KavrelCore/Templates/TemplatePreviewDemo.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using Config = TemplateBuilderConfig;

namespace {

// Starts with tone "neutraal", length "gemiddeld" and title format "name", so a test that sets one
// option gets these for the rest.
Config config(std::string name = "Weekstart") {
    return Config::makeDefault(std::move(name), TemplateScope::organization, std::nullopt);
}

// Returns a pointer into the given preview, or null when the section is not listed. Calls on a
// temporary preview work only because the result is used within the same expression; to keep the
// pointer, keep the preview in a variable first.
const Config::Preview::Section* find(const Config::Preview& preview, std::string_view id) {
    for (const auto& section : preview.sections) {
        if (section.id == id) return &section;
    }
    return nullptr;
}

// sys_days counts in UTC, so no local offset enters the result.
Date utc(int year, unsigned month, unsigned day, int hour, int minute) {
    return std::chrono::sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} +
           std::chrono::hours(hour) + std::chrono::minutes(minute);
}

}  // namespace

TEST(TemplatePreview, TitleIsTheTrimmedNameWithTheTypeWhenAsked) {
    EXPECT_EQ(config("").buildPreview().title, "Naamloos sjabloon");
    // U+00A0 and U+FEFF have to be trimmed as well, which a check for ASCII whitespace would miss.
    // A name made of U+FEFF alone therefore counts as empty below.
    auto named = config("\u00A0\n Teamoverleg \uFEFF");
    EXPECT_EQ(named.buildPreview().title, "Teamoverleg");
    named.titleFormat = "name_type";
    EXPECT_EQ(named.buildPreview().title, "Teamoverleg \u00B7 Werkoverleg");
    auto untitled = config("\uFEFF");
    untitled.titleFormat = "name_type";
    const auto preview = untitled.buildPreview();
    // The placeholder replaces only the name part; the type is still appended.
    EXPECT_EQ(preview.title, "Naamloos sjabloon \u00B7 Werkoverleg");
    EXPECT_EQ(preview.typeLabel, "Werkoverleg");
}

TEST(TemplatePreview, ListsOnlySwitchedOnSectionsInOrder) {
    auto settings = config();
    settings.moveSection("vervolg", true);
    auto preview = settings.buildPreview();
    // Four of the six default sections are on. After the move "vervolg" stands third, so the
    // preview follows the config's order and not a fixed one.
    ASSERT_EQ(preview.sections.size(), 4u);
    EXPECT_EQ(preview.sections[2].id, "vervolg");
    EXPECT_EQ(preview.sections[2].title, "Vervolgafspraak");

    for (auto& section : settings.sections) section.on = false;
    // The glossary does not depend on the section switches, so it is listed even with no sections
    // left.
    settings.terms = {{std::nullopt, "KPI", "kernprestatie-indicator"}};
    preview = settings.buildPreview();
    EXPECT_TRUE(preview.sections.empty());
    EXPECT_EQ(preview.terms.size(), 1u);
}

TEST(TemplatePreview, PresetTextsFollowToneAndLength) {
    auto settings = config();
    settings.reportLength = "beknopt";
    EXPECT_EQ(find(settings.buildPreview(), "samenvatting")->body,
              "Project loopt op schema, met een paar aandachtspunten.");
    settings.tone = "formeel";  // older word, never normalised in memory: still the formal texts
    EXPECT_EQ(find(settings.buildPreview(), "samenvatting")->body,
              "Voortgang project op koers; enkele aandachtspunten voor komende sprint.");
    settings.tone = "vriendelijk";
    EXPECT_EQ(find(settings.buildPreview(), "vervolg")->body, "Volgende keer: di 09:30.");
    settings.tone = "neutraal";
    // An unknown length still yields a preset text, not an empty body.
    settings.reportLength = "iets anders";
    EXPECT_EQ(find(settings.buildPreview(), "vervolg")->body, "Vervolg is dinsdag 09:30, zelfde groep.");
    settings.reportLength = "uitgebreid";
    EXPECT_EQ(find(settings.buildPreview(), "vervolg")->body,
              "Vervolg is dinsdag om 09:30 met dezelfde deelnemers. Agenda volgt uiterlijk maandagmiddag.");
}

TEST(TemplatePreview, EveryPresetHasTheBulletFormOfItsSection) {
    for (const char* tone : {"zakelijk", "neutraal", "informeel"}) {
        for (const char* length : {"beknopt", "gemiddeld", "uitgebreid"}) {
            auto settings = config();
            settings.tone = tone;
            settings.reportLength = length;
            const auto preview = settings.buildPreview();
            // Wrapping in string_view compares the characters; comparing two const char pointers
            // with == would compare addresses.
            const std::size_t bullets = std::string_view(length) == "beknopt" ? 2u : 3u;
            for (const char* listed : {"beslissingen", "actiepunten"}) {
                const auto* section = find(preview, listed);
                // Stops the test before a null pointer is dereferenced in the next check.
                ASSERT_NE(section, nullptr);
                EXPECT_EQ(section->lines.size(), bullets) << listed << " " << tone << " " << length;
                // Lines carry the bare text, so no U+2022 mark may remain in them.
                for (const auto& line : section->lines) EXPECT_EQ(line.find("\u2022"), std::string::npos) << line;
            }
            // Sections without bullets fill the lines too, with the body as the single entry, so a
            // reader of lines needs no special case.
            for (const char* plain : {"samenvatting", "vervolg"}) {
                const auto* section = find(preview, plain);
                EXPECT_EQ(section->lines, std::vector<std::string>{section->body}) << plain << " " << tone;
                EXPECT_EQ(section->body.find("\u2022"), std::string::npos);
            }
        }
    }
}

TEST(TemplatePreview, OwnSectionsGetAComposedBody) {
    auto settings = config();
    // Appended last and switched on, which is why back() finds it in the preview below.
    settings.addCustomSection("Risico's");
    settings.sections[4].on = true;  // "openvragen" has no presets either
    // "lang" is not a known length and gets the same sentence as "gemiddeld".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"beknopt", "Kavrey vat \"Risico's\" kort samen."},
        {"uitgebreid", "Kavrey beschrijft \"Risico's\" uitgebreid, met context en concrete voorbeelden uit het gesprek."},
        {"gemiddeld", "Kavrey vult \"Risico's\" in op basis van het gesprek."},
        {"lang", "Kavrey vult \"Risico's\" in op basis van het gesprek."}};
    for (const auto& [length, body] : cases) {
        settings.reportLength = length;
        const auto preview = settings.buildPreview();
        const auto& own = preview.sections.back();
        EXPECT_EQ(own.body, body);
        EXPECT_EQ(own.lines, std::vector<std::string>{body});
        EXPECT_FALSE(own.actions.has_value());
        // rfind with position 0 can match only at the start, so this is a starts-with test.
        EXPECT_EQ(find(preview, "openvragen")->body.rfind("Kavrey ", 0), 0u);
    }
}

TEST(TemplatePreview, DecisionsSplitIntoBulletLines) {
    auto settings = config();
    EXPECT_EQ(find(settings.buildPreview(), "beslissingen")->lines,
              (std::vector<std::string>{"Sprintdoel is akkoord.", "Release-datum blijft staan.",
                                        "Extra QA-uren worden aangevraagd."}));
    // The short form has its own, briefer wording with two decisions; it is not the longer list
    // cut off.
    settings.reportLength = "beknopt";
    EXPECT_EQ(find(settings.buildPreview(), "beslissingen")->lines,
              (std::vector<std::string>{"Sprintdoel akkoord.", "Release blijft staan."}));
}

TEST(TemplatePreview, OnlyTheActionSectionCarriesActions) {
    auto settings = config();
    settings.reportLength = "beknopt";
    auto preview = settings.buildPreview();
    ASSERT_TRUE(find(preview, "actiepunten")->actions.has_value());
    EXPECT_EQ(find(preview, "actiepunten")->actions->size(), 2u);
    for (const auto& section : preview.sections) {
        // Comparing two booleans checks both directions: the action section must have the list and
        // the others must leave it unset, not empty.
        EXPECT_EQ(section.actions.has_value(), section.id == "actiepunten") << section.id;
    }
    settings.reportLength = "uitgebreid";
    EXPECT_EQ(find(settings.buildPreview(), "actiepunten")->actions->size(), 3u);

    // Called directly with an older tone word, which must be understood here as well. Owners are
    // compared through the participants array, so changing a sample name there does not break the
    // test.
    const auto actions = Config::previewActiepunten("formeel", "gemiddeld");
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0], (Config::Preview::Action{"Risicoanalyse afronden", std::string(TemplatePreviewDemo::deelnemers[1]), "Vrijdag"}));
    EXPECT_EQ(actions[1], (Config::Preview::Action{"Afstemming leverancier", std::string(TemplatePreviewDemo::deelnemers[2]), "Dinsdag"}));
    EXPECT_EQ(actions[2], (Config::Preview::Action{"Planning actualiseren", std::string(TemplatePreviewDemo::deelnemers[0]), "Woensdag"}));
    EXPECT_EQ(Config::previewActiepunten("vriendelijk", "beknopt")[0].tekst, "Risico's op een rij");
    // Unknown tone and length must still give at least one action, or index 0 would be out of
    // range.
    EXPECT_EQ(Config::previewActiepunten("?", "x")[0].tekst, "Risicoanalyse afmaken");
}

TEST(TemplatePreview, QuotesShowUnderSummaryAndDecisionsOnly) {
    auto settings = config();
    // Looping over a data member of the temporary preview keeps the whole preview alive until the
    // loop ends. An accessor returning a reference would not give that guarantee before C++23.
    for (const auto& section : settings.buildPreview().sections) EXPECT_FALSE(section.showQuote) << section.id;
    settings.literalQuotes = true;
    for (const auto& section : settings.buildPreview().sections) {
        EXPECT_EQ(section.showQuote, section.id == "samenvatting" || section.id == "beslissingen") << section.id;
    }
}

TEST(TemplatePreview, GlossaryFillsMissingIdsAndAbbreviations) {
    auto settings = config();
    // One complete term, one with an unset abbreviation, and one with an empty abbreviation and no
    // id. Unset and empty both become "term", and the missing id is built from the zero-based
    // position, giving "term-2".
    settings.terms = {{"t0", "AV", "Algemene vergadering"},
                      {"t1", std::nullopt, "zonder afkorting"},
                      {std::nullopt, "", "leeg"}};
    const auto terms = settings.buildPreview().terms;
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0], (Config::Preview::Term{"t0", "AV", "Algemene vergadering"}));
    EXPECT_EQ(terms[1].afk, "term");
    EXPECT_EQ(terms[2], (Config::Preview::Term{"term-2", "term", "leeg"}));
}

TEST(TemplatePreviewDemo, DemoDayIsTheCalendarDayBeforeInTheGivenZone) {
    const auto march = utc(2025, 3, 10, 12, 0);
    // The date has no leading zeros, while the file name below pads day and month to two digits.
    // The time is the fixed sample time, not the hour of the given moment.
    EXPECT_EQ(TemplatePreviewDemo::demoDatumTijd(march, "Europe/Amsterdam"), "9-3-2025, 14:30");
    EXPECT_EQ(TemplatePreviewDemo::demoBijlage(march, "Europe/Amsterdam"), "transcriptie-09-03.txt");

    // 00:30 UTC on 1 January: already New Year in Amsterdam and Tokyo, still 31 December in New York.
    const auto newYear = utc(2025, 1, 1, 0, 30);
    EXPECT_EQ(TemplatePreviewDemo::demoDatumTijd(newYear, "Europe/Amsterdam"), "31-12-2024, 14:30");
    EXPECT_EQ(TemplatePreviewDemo::demoDatumTijd(newYear, "Asia/Tokyo"), "31-12-2024, 14:30");
    // In New York it is still 19:30 on 31 December, so the day before is the 30th. Working from
    // the UTC date would give the 31st.
    EXPECT_EQ(TemplatePreviewDemo::demoDatumTijd(newYear, "America/New_York"), "30-12-2024, 14:30");
    EXPECT_EQ(TemplatePreviewDemo::demoBijlage(newYear, "America/New_York"), "transcriptie-30-12.txt");
    EXPECT_EQ(TemplatePreviewDemo::demoDatumTijd(newYear, "UTC"), "31-12-2024, 14:30");

    // The day after the spring change is 23 hours long: still one calendar day back.
    const auto afterSpringChange = utc(2025, 3, 30, 22, 30);  // 31 March 00:30 in Amsterdam
    // Subtracting 24 hours would land on 29 March 23:30 local time, a day too early; stepping back
    // on the local calendar gives the 30th.
    EXPECT_EQ(TemplatePreviewDemo::demoDatumTijd(afterSpringChange, "Europe/Amsterdam"), "30-3-2025, 14:30");
}

TEST(TemplatePreviewDemo, FixedHeaderValues) {
    EXPECT_EQ(TemplatePreviewDemo::tijd, "14:30");
    EXPECT_EQ(TemplatePreviewDemo::duur, "32 min");
    // The sample actions use participants 0 to 2, so the array needs these three.
    EXPECT_EQ(TemplatePreviewDemo::deelnemers.size(), 3u);
}
