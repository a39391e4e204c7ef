/*
 * Checks how template rows are read and listed. The row tests call parseTemplate directly and show
 * that a bad field costs only that field, not the row. The listing tests go through the service
 * and the scripted backend: one query for the active templates, a second with fewer columns when
 * the first reports a missing column, and one lookup of group access if group templates are
 * present. Failed reads still give a successful but empty list, so the tests also count requests
 * to tell a fallback from a plain failure.
 */
#include "KavrelCore/Support/Task.hpp"
#include "KavrelCore/Templates/LiveTemplateService.hpp"
#include "tests/KavrelCore/Team/BackendFixture.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using namespace team_test;
using nlohmann::json;

namespace {

constexpr const char* fullColumns =
    "id,name,description,scope,language,icon,sort_order,is_default,organization_id,team_id,builder_config,"
    "builder_version,generation_status,generation_error,generated_at";
// The first eight columns of the full list, in the same order. What it lacks is the organisation,
// the group, the builder settings and the generation state, so rows read this way have defaults
// there.
constexpr const char* legacyColumns = "id,name,description,scope,language,icon,sort_order,is_default";
// Held in a map, so the order of the parameters in the request does not matter to the comparison,
// while the order inside the sorting text does.
const std::map<std::string, std::string> activeInOrder{{"is_active", "eq.true"},
                                                       {"order", "scope.asc,sort_order.asc,name.asc"}};

class TemplateListingTest : public BackendFixture {
protected:
    LiveTemplateService service{rest, functions};

    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value. The fallback to an empty vector keeps a failed result from being dereferenced. The
    // language passed here does not show up in the query that the tests below expect.
    std::vector<PromptTemplate> list() {
        const auto templates = service.listTemplates("nl");
        EXPECT_TRUE(templates.has_value());
        return templates ? *templates : std::vector<PromptTemplate>{};
    }
};

std::vector<std::vector<std::string>> groupsOf(const std::vector<PromptTemplate>& templates) {
    std::vector<std::vector<std::string>> out;
    for (const auto& item : templates) out.push_back(item.teamIds);
    return out;
}

}  // namespace

TEST(PromptTemplateRows, EveryMissingOrMistypedKeyTakesItsDefault) {
    const auto bare = LiveTemplateService::parseTemplate(json::object());
    EXPECT_EQ(bare, PromptTemplate{});
    EXPECT_EQ(bare.scope, TemplateScope::system);

    // Nothing is converted: the number 5 does not become an id, "2" does not become a sort order
    // and 1 does not become true. Words are matched exactly, so "Team" falls back to system and
    // the unknown status "klaar" is treated as no status, which leaves the template usable.
    const auto mistyped = LiveTemplateService::parseTemplate(json::parse(R"({"id":5,"name":"N","scope":"Team",
        "sort_order":"2","is_default":1,"builder_version":1.5,"generation_status":"klaar","language":null})"));
    EXPECT_EQ(mistyped.id, "");
    EXPECT_EQ(mistyped.scope, TemplateScope::system);
    EXPECT_EQ(mistyped.sortOrder, 0);
    EXPECT_FALSE(mistyped.isDefault);
    EXPECT_EQ(mistyped.builderVersion, std::nullopt);
    EXPECT_EQ(mistyped.generationStatus, std::nullopt);
    EXPECT_TRUE(mistyped.isUsableForRecording());
    EXPECT_EQ(mistyped.language, std::nullopt);

    const auto full = LiveTemplateService::parseTemplate(json::parse(R"({"id":"t1","name":"Weekstart",
        "description":"Werkoverleg · gemiddeld","scope":"team","language":"nl","icon":"users","sort_order":3,
        "is_default":true,"organization_id":"org-1","team_id":"g1","builder_version":2,
        "generation_status":"pending","generation_error":"x","generated_at":"2025-05-01T10:00:00.123Z"})"));
    EXPECT_EQ(full.scope, TemplateScope::team);
    EXPECT_EQ(full.sortOrder, 3);
    EXPECT_TRUE(full.isDefault);
    EXPECT_EQ(full.teamId, "g1");
    // Parsing a row fills teamId only. The list of groups comes from the separate access lookup
    // during listing.
    EXPECT_TRUE(full.teamIds.empty());
    EXPECT_EQ(full.builderVersion, 2);
    EXPECT_EQ(full.generationStatus, TemplateGenerationStatus::pending);
    EXPECT_EQ(full.generatedAt, Date{} + std::chrono::seconds(1'746'093'600) + std::chrono::milliseconds(123));
    // Still usable although the status is pending, because generated_at shows an earlier
    // generation; the pending row without a date in the next test is not usable.
    EXPECT_TRUE(full.isUsableForRecording());
}

TEST(PromptTemplateRows, GenerationDates) {
    const auto at = [](const char* text) {
        return LiveTemplateService::parseTemplate(json{{"generated_at", text}}).generatedAt;
    };
    // The number is 10:00 UTC on 1 May 2025 in seconds since 1970. Fractions of a second are
    // optional, but a date without a time is not accepted.
    EXPECT_EQ(at("2025-05-01T10:00:00Z"), Date{} + std::chrono::seconds(1'746'093'600));
    EXPECT_TRUE(at("2025-05-01T10:00:00.123Z").has_value());
    EXPECT_EQ(at("2025-05-01"), std::nullopt);
    auto pending = LiveTemplateService::parseTemplate(json{{"generation_status", "pending"}});
    EXPECT_FALSE(pending.isUsableForRecording());
}

TEST(PromptTemplateRows, BuilderSettingsNeverFailTheRow) {
    const json settings = TemplateBuilderConfig::makeDefault("Weekstart", TemplateScope::organization, std::nullopt);
    EXPECT_EQ(LiveTemplateService::parseTemplate(json{{"builder_config", settings}}).builderConfig,
              settings.get<TemplateBuilderConfig>());
    // The last value is an object with a wrongly typed field, so settings are dropped as a whole
    // when one part cannot be decoded. The id check shows that the rest of the row survives.
    for (const json& unusable : {json(nullptr), json("tekst"), json(3), json(true), json::array(),
                                 json{{"goals", "geen lijst"}}}) {
        const auto row = LiveTemplateService::parseTemplate(json{{"id", "t1"}, {"builder_config", unusable}});
        EXPECT_EQ(row.builderConfig, std::nullopt) << unusable.dump();
        EXPECT_EQ(row.id, "t1");
    }
    // Older settings without a name carry the template's own.
    const auto older = LiveTemplateService::parseTemplate(
        json{{"name", "Bestuur"}, {"builder_config", {{"tone", "formeel"}, {"reportLength", "beknopt"}}}});
    ASSERT_TRUE(older.builderConfig.has_value());
    EXPECT_EQ(older.builderConfig->templateName, "Bestuur");
    // The older tone "formeel" is translated to "zakelijk" on reading, while the report length is
    // kept as it was.
    EXPECT_EQ(older.builderConfig->tone, "zakelijk");
    EXPECT_EQ(older.builderConfig->reportLength, "beknopt");
}

TEST_F(TemplateListingTest, ListsActiveTemplatesInTheBackendsOrder) {
    backend.enqueue("GET", "/rest/v1/prompt_templates",
                    rows(200, json::parse(R"([{"id":"sys-1","name":"Vergaderverslag","scope":"system"},
                                              {"id":"org-1","name":"Weekstart","scope":"organization"}])")));
    const auto templates = list();
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(templates[0].id, "sys-1");
    EXPECT_EQ(templates[1].scope, TemplateScope::organization);
    const auto sent = requests("GET", "/rest/v1/prompt_templates");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(queryOf(sent[0]), (Query{fullColumns, activeInOrder, std::nullopt}));
    // Neither row has team scope, so no access lookup is made.
    EXPECT_TRUE(requests("GET", "/rest/v1/prompt_template_team_access").empty());
}

TEST_F(TemplateListingTest, TheLegacySelectOnlyWhenTheNewerColumnsAreMissing) {
    // The fallback depends on this error code for an undefined column, not on the 400 status
    // alone: the next test sends a 400 with another code and expects no second query.
    backend.enqueue("GET", "/rest/v1/prompt_templates",
                    CannedResponse::json(400, R"({"code":"42703","message":"column prompt_templates.builder_config does not exist"})"));
    backend.enqueue("GET", "/rest/v1/prompt_templates",
                    rows(200, json::parse(R"([{"id":"t1","name":"Oud","scope":"organization","sort_order":1}])")));
    const auto templates = list();
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0].builderConfig, std::nullopt);
    EXPECT_TRUE(templates[0].isUsableForRecording());
    const auto sent = requests("GET", "/rest/v1/prompt_templates");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(queryOf(sent[1]), (Query{legacyColumns, activeInOrder, std::nullopt}));
}

TEST_F(TemplateListingTest, OtherFailuresNeverFallBackToTheLegacySelect) {
    // With no refreshed token on offer, the 401 below must end after one request, like the other
    // failures.
    tokens->setRefreshed(std::nullopt);
    for (const auto& failure : {CannedResponse::json(500, "{}"), CannedResponse::json(503, "{}"),
                                CannedResponse::json(401, "{}"), CannedResponse::json(400, R"({"code":"22P02"})")}) {
        backend.enqueue("GET", "/rest/v1/prompt_templates", failure);
        const auto before = backend.requestCount();
        EXPECT_TRUE(list().empty()) << failure.status;
        // Exactly one more request means the legacy select was not tried. An empty list alone
        // would not prove it, since both ways could end empty.
        EXPECT_EQ(backend.requestCount(), before + 1) << failure.status;
    }
    tokens->setCurrent(std::nullopt);
    EXPECT_TRUE(list().empty());

    // A transfer that never completes (cut short here by cancelling the task) is no reason either.
    backend.enqueue("GET", "/rest/v1/prompt_templates", CannedResponse::held());
    // The token was taken away just above and has to be back before the task starts, because the
    // wait below needs a request to arrive.
    tokens->setCurrent("user-token");
    const auto before = backend.requestCount();
    std::optional<std::vector<PromptTemplate>> cut;
    Task reading([&] { cut = *service.listTemplates("nl"); });
    // Waiting for the request first makes sure the cancellation hits a transfer under way and not
    // a task that has yet to send anything.
    ASSERT_TRUE(backend.waitForRequests(before + 1));
    // The task writes to cut from its own run, so it has to be joined before cut is read.
    reading.cancelAndJoin();
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->empty());
    EXPECT_EQ(backend.requestCount(), before + 1);

    backend.enqueue("GET", "/rest/v1/prompt_templates", CannedResponse::json(200, R"({"niet":"een lijst"})"));
    tokens->setCurrent("user-token");
    EXPECT_TRUE(list().empty());
}

TEST_F(TemplateListingTest, GroupTemplatesGetTheirGroupsInOneLookup) {
    backend.on("GET", "/rest/v1/prompt_templates", [](const RecordedRequest&) {
        return rows(200, json::parse(R"([{"id":"T1","scope":"team"},{"id":"O1","scope":"organization","team_id":"G9"},
                                         {"id":"T2","scope":"team","team_id":"G3"},{"id":"T3","scope":"team"}])"));
    });
    backend.enqueue("GET", "/rest/v1/prompt_template_team_access",
                    rows(200, json::parse(R"([{"template_id":"T1","team_id":"G1"},{"template_id":"O1","team_id":"G5"},
                                              {"template_id":"T1","team_id":"G2"},{"template_id":"T3","team_id":4}])")));
    // T1 collects G1 and G2 from the access rows. O1 is not a team template, so its own G9 and the
    // stray row with G5 are both ignored. T2 has no access row and falls back to its own G3. The
    // only row for T3 has a number as its group and is skipped, which leaves it empty.
    EXPECT_EQ(groupsOf(list()), (std::vector<std::vector<std::string>>{{"G1", "G2"}, {}, {"G3"}, {}}));
    EXPECT_EQ(queryOf(requests("GET", "/rest/v1/prompt_template_team_access").at(0)),
              (Query{"template_id,team_id", {{"template_id", R"(in.("T1","T2","T3"))"}}, std::nullopt}));

    backend.enqueue("GET", "/rest/v1/prompt_template_team_access", CannedResponse::json(500, "{}"));
    // A failed lookup is not the same as one without rows: T2 now gets no group at all, not even
    // its own G3.
    EXPECT_EQ(groupsOf(list()), (std::vector<std::vector<std::string>>{{}, {}, {}, {}}));
}

TEST_F(TemplateListingTest, GroupsOfAnOrganisation) {
    EXPECT_TRUE(service.listSubTeams(std::nullopt)->empty());
    EXPECT_EQ(backend.requestCount(), 0u);
    backend.enqueue("GET", "/rest/v1/teams",
                    rows(200, json::parse(R"([{"id":"g1","name":"Product","brand_logo_url":"https://x/l.png"},
                                              {"id":"g2"},{"name":"zonder id"},{"id":"g3","name":"Sales","brand_color":5}])")));
    // Rows without an id or a name are skipped, while a mistyped colour costs only the colour, so
    // g3 stays in the list.
    EXPECT_EQ(*service.listSubTeams("org-1"), (std::vector<SubTeam>{{"g1", "Product", std::nullopt, "https://x/l.png"},
                                                                   {"g3", "Sales", std::nullopt, std::nullopt}}));
    EXPECT_EQ(queryOf(requests("GET", "/rest/v1/teams").at(0)),
              (Query{"id,name,brand_color,brand_logo_url", {{"organization_id", "eq.org-1"}, {"order", "name.asc"}},
                     std::nullopt}));
    backend.enqueue("GET", "/rest/v1/teams", CannedResponse::json(500, "{}"));
    // The failure is not passed on: the result still holds a value, an empty list, and callers
    // cannot tell it from an organisation without groups.
    EXPECT_TRUE(service.listSubTeams("org-1")->empty());
}
