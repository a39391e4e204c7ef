/*
 * Turns builder settings into a demo report using fixed Dutch texts, with no real conversation
 * involved. `build` settles the title first, then walks the sections in their configured order and
 * skips those switched off. Each remaining section takes its text from a table keyed by section
 * id, tone and length, or from a composed sentence when the table has no entry, and that text is
 * then split into bullet lines. Action items and glossary lines are added alongside. Nothing is
 * kept between calls except the table, which is built once and not changed afterwards.
 */
#include "KavrelCore/Templates/TemplateBuilderPreview.hpp"

#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"
#include "KavrelCore/Templates/TemplatePreviewDemo.hpp"

#include <map>

namespace kavrel {

namespace {

// One demo text per report length.
struct PreviewVariant {
    std::string_view beknopt;
    std::string_view gemiddeld;
    std::string_view uitgebreid;
};

using TonePresets = std::map<std::string_view, PreviewVariant, std::less<>>;

// Demo texts by section id, then by tone.
const std::map<std::string_view, TonePresets, std::less<>>& previewSectionPresets() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. The views point at string literals, which live just as long; text built at run
    // time must not be put in here. Each inner key must be one of the three results of
    // `normalizeTone`, or the lookup in `build` will not find it.
    static const std::map<std::string_view, TonePresets, std::less<>> presets{
        {"samenvatting",
         {{"zakelijk",
           {"Voortgang project op koers; enkele aandachtspunten voor komende sprint.",
            "Het team heeft de voortgang van het project besproken. De planning is grotendeels op koers; "
            "enkele aandachtspunten worden in de komende sprint geadresseerd.",
            "Het team heeft de voortgang van het project besproken. De planning is grotendeels op koers. "
            "Er zijn aandachtspunten vastgesteld op het gebied van capaciteitsplanning en afhankelijkheden; "
            "deze worden in de komende sprint geadresseerd."}},
          {"neutraal",
           {"Project loopt op schema, met een paar aandachtspunten.",
            "Het team besprak de voortgang van het project. De planning blijft grotendeels op koers, met enkele "
            "aandachtspunten voor de volgende sprint.",
            "Het team besprak de voortgang van het project. De planning blijft grotendeels op koers. Enkele "
            "aandachtspunten kwamen naar voren, waaronder capaciteitsplanning en afhankelijkheden, die worden "
            "meegenomen naar de volgende sprint."}},
          {"informeel",
           {"Project ligt lekker op schema, een paar dingen om op te letten.",
            "We hebben bijgepraat over het project. Het loopt eigenlijk prima, al zijn er een paar dingen waar "
            "we de volgende sprint op letten.",
            "We hebben bijgepraat over het project. Het loopt eigenlijk prima op schema. Er kwamen wel een paar "
            "dingen langs, zoals wie wat kan oppakken en waar we op anderen wachten; die nemen we mee naar de "
            "volgende sprint."}}}},
        {"beslissingen",
         {{"zakelijk",
           {"• Sprintdoel vastgesteld. • Releasedatum gehandhaafd.",
            "• Sprintdoel is vastgesteld. • Releasedatum wordt gehandhaafd. • Aanvullende QA-capaciteit wordt "
            "aangevraagd.",
            "• Sprintdoel is formeel vastgesteld. • Releasedatum wordt gehandhaafd, met een aanvullende controle "
            "in week 3. • Aanvullende QA-capaciteit wordt aangevraagd ter ontlasting van het team."}},
          {"neutraal",
           {"• Sprintdoel akkoord. • Release blijft staan.",
            "• Sprintdoel is akkoord. • Release-datum blijft staan. • Extra QA-uren worden aangevraagd.",
            "• Sprintdoel is akkoord bevonden. • Release-datum blijft staan, met een extra controle in week 3. "
            "• Extra QA-uren worden aangevraagd om de druk te verlichten."}},
          {"informeel",
           {"• Sprintdoel: akkoord! • Release blijft gewoon staan.",
            "• Sprintdoel is akkoord. • Release-datum schuift niet. • We vragen wat extra QA-uren aan.",
            "• Iedereen is akkoord met het sprintdoel. • Release-datum schuift niet, we doen wel een extra check "
            "in week 3. • We vragen wat extra QA-uren aan, dan wordt het wat rustiger."}}}},
        {"actiepunten",
         {{"zakelijk",
           {"• Daan: risicoanalyse afronden vóór vrijdag. • Noor: afstemming met de leverancier op dinsdag.",
            "• Daan: risicoanalyse afronden vóór vrijdag. • Noor: afstemming met de leverancier op dinsdag. "
            "• Lotte: planning actualiseren vóór woensdag.",
            "• Daan rondt de risicoanalyse af en legt deze vrijdag ter besluitvorming voor. • Noor stemt dinsdag "
            "de levertermijnen af met de leverancier. • Lotte actualiseert de planning en deelt deze woensdag met "
            "het team."}},
          {"neutraal",
           {"• Daan maakt de risicoanalyse af (vrijdag). • Noor belt de leverancier (dinsdag).",
            "• Daan maakt de risicoanalyse af (vrijdag). • Noor belt de leverancier (dinsdag). • Lotte werkt de "
            "planning bij (woensdag).",
            "• Daan maakt de risicoanalyse af en deelt die vrijdag. • Noor belt dinsdag de leverancier over de "
            "levertijden. • Lotte werkt de planning bij en stuurt die woensdag rond."}},
          {"informeel",
           {"• Daan zet de risico's op een rij, vrijdag. • Noor belt even de leverancier, dinsdag.",
            "• Daan zet de risico's op een rij, vrijdag. • Noor belt even de leverancier, dinsdag. • Lotte werkt "
            "de planning bij, woensdag.",
            "• Daan zet de risico's op een rij en deelt ze vrijdag. • Noor belt dinsdag even met de leverancier "
            "over de levertijden. • Lotte werkt de planning bij en gooit die woensdag in de groep."}}}},
        {"vervolg",
         {{"zakelijk",
           {"Vervolgoverleg dinsdag om 09:30.",
            "Het vervolgoverleg vindt dinsdag om 09:30 plaats met dezelfde deelnemers.",
            "Het vervolgoverleg vindt dinsdag om 09:30 plaats met dezelfde deelnemers. De agenda wordt uiterlijk "
            "maandagmiddag verstuurd."}},
          {"neutraal",
           {"Volgende afspraak dinsdag 09:30.", "Vervolg is dinsdag 09:30, zelfde groep.",
            "Vervolg is dinsdag om 09:30 met dezelfde deelnemers. Agenda volgt uiterlijk maandagmiddag."}},
          {"informeel",
           {"Volgende keer: di 09:30.", "We zien elkaar weer dinsdag om 09:30, zelfde clubje.",
            "We zien elkaar weer dinsdag om 09:30 met hetzelfde clubje. De agenda komt uiterlijk maandagmiddag "
            "jullie kant op."}}}},
    };
    return presets;
}

// Any length other than the two named ones gives the middle text, so an unknown stored
// `reportLength` still shows something.
std::string_view variantText(const PreviewVariant& variant, std::string_view length) {
    if (length == "beknopt") return variant.beknopt;
    if (length == "uitgebreid") return variant.uitgebreid;
    return variant.gemiddeld;
}

// Stands in for sections without a demo text, such as "openvragen" or one the user added. It
// quotes the label, so the sentence follows whatever name the section has, and it falls back to
// the middle length in the same way as `variantText`.
std::string composedBody(const std::string& label, std::string_view length) {
    if (length == "beknopt") return "Kavrey vat \"" + label + "\" kort samen.";
    if (length == "uitgebreid") {
        return "Kavrey beschrijft \"" + label + "\" uitgebreid, met context en concrete voorbeelden uit het gesprek.";
    }
    return "Kavrey vult \"" + label + "\" in op basis van het gesprek.";
}

// Cuts at each bullet followed by a space and trims the pieces. "• A. • B." gives an empty piece
// before the first bullet, which is dropped, and then "A." and "B.", both without their bullet.
std::vector<std::string> bulletLines(const std::string& body) {
    static constexpr std::string_view bullet = "\u2022 ";
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        // When the body ends in a bullet, `start` equals its size; `substr` still accepts that
        // position and returns an empty piece, so the loop ends normally.
        const auto next = body.find(bullet, start);
        const auto piece = UnicodeText::trimmed(
            std::string_view(body).substr(start, next == std::string::npos ? std::string::npos : next - start),
            UnicodeText::TrimSet::whitespaceAndNewlines);
        if (!piece.empty()) pieces.push_back(piece);
        if (next == std::string::npos) break;
        // Skips the whole separator by its size in bytes, because the bullet character takes more
        // than one byte in UTF-8.
        start = next + bullet.size();
    }
    // Fewer than two pieces means this is not a list, so the body is returned untrimmed as a
    // single line. This also means the result is never empty, even for an empty body.
    if (pieces.size() < 2) return {body};
    return pieces;
}

}  // namespace

// Works on any configuration, including one that `validate` would refuse, so the preview can be
// drawn while the user is still filling things in. With every section off the section list is
// simply empty.
TemplateBuilderPreview TemplateBuilderPreview::build(const TemplateBuilderConfig& config) {
    TemplateBuilderPreview preview;
    preview.typeLabel = config.selectedTypeLabel();

    preview.title = UnicodeText::trimmed(config.templateName, UnicodeText::TrimSet::whitespaceNewlinesAndByteOrderMark);
    // The fallback comes before the type is appended, so a blank name with "name_type" shows as
    // "Naamloos sjabloon · Werkoverleg" when that type is selected.
    if (preview.title.empty()) preview.title = "Naamloos sjabloon";
    if (config.titleFormat == "name_type") preview.title += " \u00B7 " + preview.typeLabel;

    // Normalised again because a configuration made in code has not passed through JSON reading.
    // Without this a tone such as "formeel" would miss the table and show the composed sentence
    // instead of the "zakelijk" text.
    const auto tone = TemplateBuilderConfig::normalizeTone(config.tone);
    for (const auto& section : config.sections) {
        if (!section.on) continue;
        Section block;
        block.id = section.id;
        block.title = section.label;
        // Set first as the fallback; the lookup below overwrites it only when both the section id
        // and the tone are found.
        block.body = composedBody(section.label, config.reportLength);
        const auto& presets = previewSectionPresets();
        // Looked up by id and not by label, so a renamed section keeps its demo text under the new
        // title.
        if (const auto bySection = presets.find(section.id); bySection != presets.end()) {
            if (const auto byTone = bySection->second.find(tone); byTone != bySection->second.end()) {
                block.body = std::string(variantText(byTone->second, config.reportLength));
            }
        }
        // Has to follow the lookup, since the lines are cut from the final body.
        block.lines = bulletLines(block.body);
        // For other sections `actions` stays absent, which is different from an empty list. The
        // raw tone can be passed because `actiepunten` normalises it itself.
        if (section.id == "actiepunten") block.actions = actiepunten(config.tone, config.reportLength);
        block.showQuote = config.literalQuotes && (section.id == "beslissingen" || section.id == "samenvatting");
        preview.sections.push_back(std::move(block));
    }

    for (std::size_t n = 0; n < config.terms.size(); ++n) {
        const auto& term = config.terms[n];
        // An entry stored without an id gets one from its position: the first becomes "term-0".
        // The hyphen keeps it apart from generated ids, which have an underscore. Such an id
        // shifts when an earlier entry is removed. A missing or empty abbreviation shows as
        // "term".
        preview.terms.push_back({term.id.value_or("term-" + std::to_string(n)),
                                 term.afk && !term.afk->empty() ? *term.afk : "term", term.betekenis});
    }
    return preview;
}

std::vector<TemplateBuilderPreview::Action> TemplateBuilderPreview::actiepunten(std::string_view tone,
                                                                                std::string_view length) {
    const auto t = TemplateBuilderConfig::normalizeTone(tone);
    // The order is zakelijk, informeel, neutraal, unlike the table above, where neutraal comes
    // second. All three have the same type, so swapped arguments would compile and show the wrong
    // tone.
    const auto pick = [&](std::string_view zakelijk, std::string_view informeel, std::string_view neutraal) {
        if (t == "zakelijk") return std::string(zakelijk);
        if (t == "informeel") return std::string(informeel);
        return std::string(neutraal);
    };
    // The items use positions 1, 2 and 0, so the list of participants needs at least three names.
    const auto& names = TemplatePreviewDemo::deelnemers;
    std::vector<Action> actions{
        {pick("Risicoanalyse afronden", "Risico's op een rij", "Risicoanalyse afmaken"), std::string(names[1]),
         "Vrijdag"},
        {pick("Afstemming leverancier", "Leverancier bellen", "Leverancier bellen"), std::string(names[2]), "Dinsdag"},
        {pick("Planning actualiseren", "Planning bijwerken", "Planning bijwerken"), std::string(names[0]), "Woensdag"},
    };
    // Drops the planning item at the end, in step with the "beknopt" texts for this section, which
    // also name just two actions. New items should keep the two most important ones in front.
    if (length == "beknopt") actions.resize(2);
    return actions;
}

}  // namespace kavrel
