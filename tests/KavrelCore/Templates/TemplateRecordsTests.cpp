/*
 * Checks template records as plain values: text turned into enums, optional JSON members, whether
 * a template can be used for a recording, and how usable templates are divided into the chooser's
 * lists. The two helpers build a template from an id and reduce a result to its ids, so one list
 * assertion covers both membership and order. Each test builds its own input and shares no state
 * with the others, so they can run in any order.
 */
#include "KavrelCore/Templates/PromptTemplate.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"
#include "KavrelCore/Templates/TemplateChooserSections.hpp"
#include "KavrelCore/Templates/TemplateGenerationStatus.hpp"
#include "KavrelCore/Templates/TemplateSaveError.hpp"
#include "KavrelCore/Templates/TemplateScope.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kavrel;
using nlohmann::json;

namespace {

// An absent status counts as usable, so fixtures pass one only to make a template unusable. The
// name is copied from the member because the parameter has been moved from by then.
PromptTemplate make(std::string id, TemplateScope scope,
                    std::optional<TemplateGenerationStatus> status = std::nullopt) {
    PromptTemplate item;
    item.id = std::move(id);
    item.name = item.id;
    item.scope = scope;
    item.generationStatus = status;
    return item;
}

std::vector<std::string> ids(const std::vector<PromptTemplate>& templates) {
    std::vector<std::string> out;
    for (const auto& item : templates) out.push_back(item.id);
    return out;
}

}  // namespace

TEST(TemplateScope, RawValuesAndLabels) {
    EXPECT_EQ(templateScopeFromRaw(std::nullopt), TemplateScope::system);
    EXPECT_EQ(templateScopeFromRaw(""), TemplateScope::system);
    // Matching is case-sensitive, and this parser falls back to system for absent, empty or
    // unrecognised text. The stricter templateScopeFromRawValue answers nullopt for the same
    // "Team", so a caller can tell an unknown value from a real system scope.
    EXPECT_EQ(templateScopeFromRaw("Team"), TemplateScope::system);
    EXPECT_EQ(templateScopeFromRaw("team"), TemplateScope::team);
    EXPECT_EQ(templateScopeFromRawValue("Team"), std::nullopt);
    EXPECT_EQ(templateScopeFromRawValue("user"), TemplateScope::user);
    EXPECT_EQ(toString(TemplateScope::organization), "organization");
    EXPECT_EQ(dutchLabel(TemplateScope::user), "Persoonlijk");
    EXPECT_EQ(dutchLabel(TemplateScope::system), "Systeem");
}

TEST(TemplateGenerationStatus, RawTextsBadgesAndStrictJSON) {
    EXPECT_EQ(generationStatusFromRaw("ready"), TemplateGenerationStatus::ready);
    EXPECT_EQ(badgeText(TemplateGenerationStatus::ready), std::nullopt);
    EXPECT_EQ(badgeText(TemplateGenerationStatus::pending), "Wordt aangemaakt");
    EXPECT_EQ(badgeText(TemplateGenerationStatus::regenerating), "Wordt bijgewerkt");
    EXPECT_EQ(badgeText(TemplateGenerationStatus::failed), "Genereren mislukt");
    EXPECT_EQ(generationStatusFromRaw("done"), std::nullopt);
    EXPECT_EQ(json("failed").get<TemplateGenerationStatus>(), TemplateGenerationStatus::failed);
    // Reading from JSON throws on an unknown word where generationStatusFromRaw answers nullopt,
    // so a bad status can't turn into some default.
    EXPECT_ANY_THROW((void)json("done").get<TemplateGenerationStatus>());
    EXPECT_EQ(json(TemplateGenerationStatus::regenerating), json("regenerating"));
}

TEST(SubTeam, OptionalKeysAreLeftOutAndMayBeNullWhenRead) {
    // A null brandColor reads the same as a missing one, and the unknown member is skipped.
    // Writing the team back leaves absent members out instead of writing null.
    const auto team = json::parse(R"({"id":"g1","name":"Sales","brandColor":null,"extra":1})").get<SubTeam>();
    EXPECT_EQ(team, (SubTeam{"g1", "Sales", std::nullopt, std::nullopt}));
    EXPECT_EQ(json(team), json::parse(R"({"id":"g1","name":"Sales"})"));
    const SubTeam branded{"g2", "Product", "#1F4DBA", "https://x/logo.png"};
    EXPECT_EQ(json(branded).get<SubTeam>(), branded);
}

TEST(PromptTemplate, UsableForRecordingAndBadge) {
    auto item = make("t", TemplateScope::organization);
    EXPECT_TRUE(item.isUsableForRecording());
    EXPECT_EQ(item.statusBadge(), std::nullopt);
    // These two statuses are usable without a generation date; make never sets one.
    for (const auto status : {TemplateGenerationStatus::ready, TemplateGenerationStatus::regenerating}) {
        item.generationStatus = status;
        EXPECT_TRUE(item.isUsableForRecording());
    }
    for (const auto status : {TemplateGenerationStatus::pending, TemplateGenerationStatus::failed}) {
        item.generationStatus = status;
        // For pending and failed the generation date decides. The reset matters on the second
        // pass, which would otherwise start with the date left by the first and already be usable.
        item.generatedAt.reset();
        EXPECT_FALSE(item.isUsableForRecording());
        // A default Date is enough: its presence counts, not its value.
        item.generatedAt = Date{};
        EXPECT_TRUE(item.isUsableForRecording());
    }
    // The item still has its date here, so it is usable and shows the failure badge at the same
    // time.
    item.generationStatus = TemplateGenerationStatus::failed;
    EXPECT_EQ(item.statusBadge(), "Genereren mislukt");
}

TEST(TemplateChooserSections, SplitsUsableTemplatesByScope) {
    const std::vector<PromptTemplate> templates{
        make("sys-1", TemplateScope::system), make("org-1", TemplateScope::organization),
        make("team-1", TemplateScope::team), make("mine", TemplateScope::user),
        make("pending", TemplateScope::organization, TemplateGenerationStatus::pending),
        make("sys-2", TemplateScope::system)};
    const auto sections = TemplateChooserSections::build(templates, {}, std::nullopt);
    EXPECT_TRUE(sections.recents.empty());
    // Organization, team and user templates share one list, in input order. The pending one has
    // organization scope but no generation date, so it is dropped.
    EXPECT_EQ(ids(sections.organization), (std::vector<std::string>{"org-1", "team-1", "mine"}));
    EXPECT_EQ(ids(sections.system), (std::vector<std::string>{"sys-1", "sys-2"}));
}

TEST(TemplateChooserSections, RecentsSkipTheSelectionAndUnusableOnesAndKeepThree) {
    const std::vector<PromptTemplate> templates{
        make("a", TemplateScope::organization), make("b", TemplateScope::system),
        make("c", TemplateScope::organization), make("d", TemplateScope::user), make("e", TemplateScope::system),
        make("p", TemplateScope::organization, TemplateGenerationStatus::pending)};
    // The unusable template comes first, so it would take one of the three places if the limit
    // were applied before the filter.
    const std::vector<PromptTemplate> recents{templates[5], templates[0], templates[1], templates[2],
                                              templates[3], templates[4]};
    auto sections = TemplateChooserSections::build(templates, recents, std::nullopt);
    EXPECT_EQ(ids(sections.recents), (std::vector<std::string>{"a", "b", "c"}));
    // With b selected, both p and b are passed over before counting, so d moves up into the third
    // place and e no longer fits.
    sections = TemplateChooserSections::build(templates, recents, std::string("b"));
    EXPECT_EQ(ids(sections.recents), (std::vector<std::string>{"a", "c", "d"}));
    // A template in the recents stays in its own scope's list too.
    EXPECT_EQ(ids(sections.system), (std::vector<std::string>{"b", "e"}));
}

TEST(TemplateSaveError, ComparesCaseAndPayload) {
    using V = TemplateBuilderConfig::ValidationError;
    // Equality covers what the error carries as well as its case, so two validation errors with
    // different reasons differ.
    EXPECT_EQ(TemplateSaveError::validation(V::missingName), TemplateSaveError::validation(V::missingName));
    EXPECT_NE(TemplateSaveError::validation(V::missingName), TemplateSaveError::validation(V::missingType));
    EXPECT_NE(TemplateSaveError::backend("a"), TemplateSaveError::backend("b"));
    EXPECT_EQ(TemplateSaveError::notAllowed(), TemplateSaveError::notAllowed());
}
