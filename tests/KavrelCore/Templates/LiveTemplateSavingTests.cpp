/*
 * Checks everything that writes templates: saving, group access, generation requests, duplicating,
 * deleting and choosing the default. A save validates first, writes the row, brings the access
 * rows in line with the chosen groups and then asks for generation. Only a failed row write makes
 * the template itself unsaved; a later failure is reported in the error or in the returned status.
 * The tests read the recorded requests as well as the result, because the order of the steps
 * decides what is left behind when one of them fails.
 */
#include "KavrelCore/Templates/LiveTemplateService.hpp"
#include "tests/KavrelCore/Team/BackendFixture.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace kavrel;
using namespace team_test;
using nlohmann::json;

namespace {

constexpr const char* templates = "/rest/v1/prompt_templates";
constexpr const char* accessTable = "/rest/v1/prompt_template_team_access";
constexpr const char* generation = "/functions/v1/request-prompt-template-generation";

class TemplateSavingTest : public BackendFixture {
protected:
    LiveTemplateService service{rest, functions};

    // The name is padded with white space, and the stored name has to come out as "Weekstart". The
    // scope starts as organisation, so a scope of team in a request comes from the groups given
    // here.
    static TemplateBuilderConfig settings(std::vector<std::string> groups = {}) {
        auto config = TemplateBuilderConfig::makeDefault("  Weekstart \n", TemplateScope::organization, std::nullopt);
        config.visibleTeamIds = std::move(groups);
        return config;
    }

    /// The backend stores what it is sent and answers the row with `id`.
    void acceptWrites(std::string id = "t1", bool withOrganisation = true) {
        // Captures by value because the handler runs after this function has returned. It echoes
        // the body that was sent, so what a test sees in the saved template reflects the request;
        // columns that were not sent are missing from the row too.
        const auto answer = [id, withOrganisation](const RecordedRequest& request) {
            auto row = request.jsonBody();
            row["id"] = id;
            if (!withOrganisation) row.erase("organization_id");
            return rows(200, json::array({row}));
        };
        backend.on("POST", templates, answer);
        backend.on("PATCH", templates, answer);
        // The default is a template without access rows. A test that needs another answer
        // registers its own handler after acceptWrites, which then takes the place of this one.
        backend.on("GET", accessTable, [](const RecordedRequest&) { return rows(200, json::array()); });
        backend.on("POST", accessTable, [](const RecordedRequest& r) { return rows(201, r.jsonBody()); });
        backend.on("DELETE", accessTable, [](const RecordedRequest&) { return CannedResponse::json(204, ""); });
        backend.on("POST", generation, [](const RecordedRequest&) { return CannedResponse::json(202, R"({"ok":true})"); });
    }

    template <typename T>
    static std::string failureText(const std::expected<T, TemplateFailure>& result) {
        return result ? std::string("success") : describe(result.error());
    }
};

// Wraps the error in the failure type that the service returns, so that it can be compared with
// error() directly.
TemplateFailure saveError(TemplateSaveError error) { return TemplateFailure(std::move(error)); }

}  // namespace

TEST_F(TemplateSavingTest, AnIncompleteConfigurationSendsNothing) {
    auto config = settings();
    config.templateName = "   ";
    EXPECT_EQ(service.saveTemplate(config, std::nullopt, "org-1").error(),
              saveError(TemplateSaveError::validation(TemplateBuilderConfig::ValidationError::missingName)));
    // Validation comes before the first request, so a name of spaces leaves nothing half-written.
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(TemplateSavingTest, ANewTemplateIsInsertedAndItsGenerationRequested) {
    acceptWrites();
    const auto saved = service.saveTemplate(settings(), std::nullopt, "org-1");
    ASSERT_TRUE(saved) << failureText(saved);
    const auto insert = requests("POST", templates).at(0);
    EXPECT_EQ(insert.header("Prefer"), "return=representation");
    // The name is trimmed, and team_id is sent as an explicit null when there are no groups.
    // Setting is_active belongs to inserting only; the update test below checks that it is absent
    // there.
    json expected{{"name", "Weekstart"},
                  {"description", "Werkoverleg \u00B7 gemiddeld"},
                  {"scope", "organization"},
                  {"language", "nl"},
                  {"builder_config", settings()},
                  {"builder_version", 1},
                  {"team_id", nullptr},
                  {"organization_id", "org-1"},
                  {"is_active", true}};
    EXPECT_EQ(insert.jsonBody(), expected);
    EXPECT_EQ(requests("POST", generation).at(0).body, R"({"template_id":"t1"})");
    EXPECT_EQ(saved->id, "t1");
    EXPECT_EQ(saved->name, "Weekstart");
    // The echoed row carries no status, so pending is set by the service once the generation
    // request has been accepted.
    EXPECT_EQ(saved->generationStatus, TemplateGenerationStatus::pending);
    EXPECT_EQ(saved->builderConfig, settings());
    // Without groups the old accessTable rows go and none are written.
    EXPECT_TRUE(requests("POST", accessTable).empty());
    EXPECT_EQ(filtersOf(requests("DELETE", accessTable).at(0)), (std::map<std::string, std::string>{{"template_id", "eq.t1"}}));
}

TEST_F(TemplateSavingTest, GroupAccessIsWrittenBeforeTheOtherRowsAreRemoved) {
    acceptWrites();
    backend.on("GET", accessTable, [](const RecordedRequest&) {
        return rows(200, json::parse(R"([{"team_id":"G2"},{"team_id":"G7"}])"));
    });
    const auto saved = service.saveTemplate(settings({"G1", "G2", "G3"}), std::nullopt, "org-1");
    ASSERT_TRUE(saved) << failureText(saved);
    // Choosing groups turns the organisation scope into team, and the first group, G1, also goes
    // into the row's own team_id.
    EXPECT_EQ(requests("POST", templates).at(0).jsonBody().at("scope"), "team");
    EXPECT_EQ(requests("POST", templates).at(0).jsonBody().at("team_id"), "G1");
    // Adding before removing means that a failure in between leaves too many groups with access
    // rather than none.
    EXPECT_EQ(trail(), (std::vector<std::string>{"POST /rest/v1/prompt_templates",
                                                 "GET /rest/v1/prompt_template_team_access",
                                                 "POST /rest/v1/prompt_template_team_access",
                                                 "DELETE /rest/v1/prompt_template_team_access",
                                                 "POST /functions/v1/request-prompt-template-generation"}));
    // G2 already has a row and is not written again, so only G1 and G3 are inserted. The delete
    // then spares all three chosen groups, which leaves G7 as the one to go.
    EXPECT_EQ(requests("POST", accessTable).at(0).jsonBody(), json::parse(R"([
        {"template_id":"t1","organization_id":"org-1","team_id":"G1"},
        {"template_id":"t1","organization_id":"org-1","team_id":"G3"}])"));
    EXPECT_EQ(filtersOf(requests("DELETE", accessTable).at(0)),
              (std::map<std::string, std::string>{{"template_id", "eq.t1"}, {"team_id", R"(not.in.("G1","G2","G3"))"}}));
    EXPECT_EQ(saved->teamIds, (std::vector<std::string>{"G1", "G2", "G3"}));
}

TEST_F(TemplateSavingTest, AFailedAccessRewriteReportsTheSavedTemplateAndARetryRepeatsOnlyThatStep) {
    acceptWrites();
    // The handler reads this flag while the test changes it, possibly from another thread, hence
    // the atomic.
    std::atomic<bool> accessRefused = true;
    backend.on("POST", accessTable, [&](const RecordedRequest& r) {
        return accessRefused ? CannedResponse::json(403, "{}") : rows(201, r.jsonBody());
    });
    const auto saved = service.saveTemplate(settings({"G1"}), std::nullopt, "org-1");
    ASSERT_FALSE(saved);
    const auto* error = std::get_if<TemplateSaveError>(&saved.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, TemplateSaveError::Code::accessNotSaved);
    EXPECT_NE(error->message.find("opgeslagen"), std::string::npos) << error->message;
    // The error carries the template, the organisation and the groups, which is all that
    // retryTemplateAccess needs. Saving again with no id would insert a second template.
    ASSERT_TRUE(error->accessChange);
    EXPECT_EQ(*error->accessChange, (TemplateAccessChange{"t1", "org-1", {"G1"}}));
    EXPECT_TRUE(requests("DELETE", accessTable).empty());  // the old access stays
    // Generation is still requested although the access step failed, so the retry does not have to
    // do it.
    EXPECT_EQ(requests("POST", generation).size(), 1u);

    // Still refused: the retry says so; then it goes through, and touches neither the row nor the generation.
    EXPECT_EQ(service.retryTemplateAccess(*error->accessChange).error(),
              saveError(TemplateSaveError::backend("De toegang voor groepen kon niet worden bijgewerkt. Probeer het opnieuw.")));
    accessRefused = false;
    // The trail keeps growing, so the count taken here marks where the requests of the successful
    // retry begin.
    const auto before = backend.requestCount();
    EXPECT_TRUE(service.retryTemplateAccess(*error->accessChange));
    const auto all = trail();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (std::vector<std::string>{"GET /rest/v1/prompt_template_team_access",
                                        "POST /rest/v1/prompt_template_team_access",
                                        "DELETE /rest/v1/prompt_template_team_access"}));
    EXPECT_EQ(requests("POST", templates).size(), 1u);
    EXPECT_EQ(requests("POST", generation).size(), 1u);
}

TEST_F(TemplateSavingTest, WithoutAnOrganisationNoAccessRowsAreTouched) {
    acceptWrites("t1", false);
    const auto saved = service.saveTemplate(settings({"G1"}), std::nullopt, std::nullopt);
    ASSERT_TRUE(saved) << failureText(saved);
    // No organisation is passed and the echoed row has none either, so the access step is skipped
    // and G1 is not reported in teamIds.
    EXPECT_FALSE(requests("POST", templates).at(0).jsonBody().contains("organization_id"));
    EXPECT_TRUE(saved->teamIds.empty());
    EXPECT_EQ(trail(), (std::vector<std::string>{"POST /rest/v1/prompt_templates",
                                                 "POST /functions/v1/request-prompt-template-generation"}));
}

TEST_F(TemplateSavingTest, UpdatingKeepsAPersonalTemplatePersonal) {
    acceptWrites();
    backend.on("GET", templates, [](const RecordedRequest&) { return rows(200, json::parse(R"([{"scope":"user"}])")); });
    const auto saved = service.saveTemplate(settings({"G1"}), std::string("t1"), "org-1");
    ASSERT_TRUE(saved) << failureText(saved);
    // An update first reads the stored scope, since the settings alone do not tell that a template
    // is personal.
    EXPECT_EQ(queryOf(requests("GET", templates).at(0)), (Query{"scope", {{"id", "eq.t1"}}, "1"}));
    const auto update = requests("PATCH", templates).at(0);
    EXPECT_EQ(filtersOf(update), (std::map<std::string, std::string>{{"id", "eq.t1"}}));
    // The stored scope user wins over the group that was asked for: team_id is null and no access
    // row is written, so a personal template is not shared by editing it.
    EXPECT_EQ(update.jsonBody().at("scope"), "user");
    EXPECT_EQ(update.jsonBody().at("team_id"), nullptr);
    EXPECT_FALSE(update.jsonBody().contains("is_active"));
    EXPECT_EQ(saved->scope, TemplateScope::user);
    EXPECT_EQ(saved->generationStatus, TemplateGenerationStatus::regenerating);
    EXPECT_TRUE(requests("POST", accessTable).empty());

    backend.on("GET", templates, [](const RecordedRequest&) { return rows(200, json::parse(R"([{"scope":"organization"}])")); });
    const auto widened = service.saveTemplate(settings({"G1"}), std::string("t1"), "org-1");
    ASSERT_TRUE(widened);
    // The same settings on an organisation template do widen it to team. Index 1 is used because
    // the first update is still among the recorded requests.
    EXPECT_EQ(requests("PATCH", templates).at(1).jsonBody().at("scope"), "team");
}

TEST_F(TemplateSavingTest, WritesThatReturnNothingOrFail) {
    backend.on("GET", templates, [](const RecordedRequest&) { return rows(200, json::array()); });
    backend.enqueue("PATCH", templates, rows(200, json::array()));
    // A success status with no rows means that nothing was changed, so it counts as a failure.
    // Updating hints at missing rights in its message, while inserting has a text of its own.
    EXPECT_EQ(service.saveTemplate(settings(), std::string("t1"), "org-1").error(),
              saveError(TemplateSaveError::backend("Template bijwerken gaf geen resultaat terug (geen rechten?).")));
    backend.enqueue("POST", templates, rows(201, json::array()));
    EXPECT_EQ(service.saveTemplate(settings(), std::nullopt, "org-1").error(),
              saveError(TemplateSaveError::backend("Template aanmaken gaf geen resultaat terug.")));
    backend.enqueue("POST", templates, CannedResponse::json(409, ""));
    EXPECT_EQ(service.saveTemplate(settings(), std::nullopt, "org-1").error(),
              saveError(TemplateSaveError::backend("Opslaan is niet gelukt (HTTP 409).")));
    backend.enqueue("POST", templates, CannedResponse::json(409, "dubbele naam"));
    // A plain text body is used as the message as it stands; the empty body above falls back to
    // the status number.
    EXPECT_EQ(service.saveTemplate(settings(), std::nullopt, "org-1").error(),
              saveError(TemplateSaveError::backend("dubbele naam")));
    backend.enqueue("POST", templates, CannedResponse::json(403, "{}"));
    EXPECT_EQ(service.saveTemplate(settings(), std::nullopt, "org-1").error(), saveError(TemplateSaveError::notAllowed()));
    tokens->setCurrent(std::nullopt);
    // A missing session comes back as an APIError and not as a TemplateSaveError, so callers have
    // to handle both kinds in the failure.
    EXPECT_EQ(service.saveTemplate(settings(), std::nullopt, "org-1").error(), TemplateFailure(APIError::unauthenticated()));
}

TEST_F(TemplateSavingTest, AFailedGenerationRequestIsRecordedNotThrown) {
    acceptWrites();
    backend.on("POST", generation, [](const RecordedRequest&) { return CannedResponse::json(502, "{}"); });
    const auto saved = service.saveTemplate(settings(), std::nullopt, "org-1");
    // The row is already stored when generation fails, so the save counts as a success and the
    // problem is recorded in the status and error fields.
    ASSERT_TRUE(saved) << failureText(saved);
    EXPECT_EQ(saved->generationStatus, TemplateGenerationStatus::failed);
    EXPECT_EQ(saved->generationError, "Generatie kon niet worden gestart. Probeer het opnieuw.");
    // Called directly, the same 502 is returned as an error, with a text of its own about the
    // generator being unreachable.
    EXPECT_EQ(service.requestGeneration("t1").error(),
              saveError(TemplateSaveError::backend(
                  "De generator is tijdelijk niet bereikbaar. Probeer het over een paar minuten opnieuw.")));
}

TEST_F(TemplateSavingTest, GenerationRequestFailures) {
    struct Case {
        CannedResponse answer;
        TemplateSaveError expected;
    };
    const std::vector<Case> cases{
        {CannedResponse::json(401, "{}"), TemplateSaveError::notAllowed()},
        {CannedResponse::json(403, "{}"), TemplateSaveError::notAllowed()},
        {CannedResponse::json(422, R"({"message":"Sjabloon is leeg"})"), TemplateSaveError::backend("Sjabloon is leeg")},
        {CannedResponse::json(500, ""), TemplateSaveError::backend("Generatie kon niet worden gestart (HTTP 500).")},
    };
    for (const auto& item : cases) {
        backend.enqueue("POST", generation, item.answer);
        EXPECT_EQ(service.requestGeneration("t1").error(), saveError(item.expected)) << item.answer.status;
    }
    tokens->setCurrent(std::nullopt);
    // Without a token the message speaks of the connection, not of missing rights as it does for a
    // 401 or 403.
    EXPECT_EQ(service.requestGeneration("t1").error(),
              saveError(TemplateSaveError::backend(
                  "Generatie kon niet worden gestart. Controleer je verbinding en probeer het opnieuw.")));
}

TEST_F(TemplateSavingTest, DuplicatingATemplateWithoutSettings) {
    acceptWrites("t2");
    PromptTemplate original;
    original.id = "sys-1";
    original.name = "Vergaderverslag";
    original.organizationId = "org-1";
    // The original has no builder settings, so the copy gets default ones built from the new name
    // and the original's scope, which is system by default. The organisation is taken from the
    // original, as the second argument is empty.
    const auto copy = service.duplicateTemplate(original, std::nullopt);
    ASSERT_TRUE(copy) << failureText(copy);
    const auto body = requests("POST", templates).at(0).jsonBody();
    EXPECT_EQ(body.at("name"), "Vergaderverslag (kopie)");
    EXPECT_EQ(body.at("organization_id"), "org-1");
    auto expected = TemplateBuilderConfig::makeDefault("Vergaderverslag (kopie)", TemplateScope::system, std::nullopt);
    EXPECT_EQ(body.at("builder_config"), json(expected));
    EXPECT_EQ(copy->generationStatus, TemplateGenerationStatus::pending);
}

TEST_F(TemplateSavingTest, DeletingDeactivatesAndReportsRefusals) {
    backend.enqueue("PATCH", templates, rows(200, json::parse(R"([{"id":"t1","is_active":false}])")));
    EXPECT_TRUE(service.deleteTemplate("t1"));
    const auto sent = requests("PATCH", templates).at(0);
    // Deleting only switches the row off; it stays in the table and drops out of listings, which
    // ask for active rows.
    EXPECT_EQ(sent.body, R"({"is_active":false})");
    EXPECT_EQ(filtersOf(sent), (std::map<std::string, std::string>{{"id", "eq.t1"}}));

    backend.enqueue("PATCH", templates, rows(200, json::array()));
    // An empty answer means that no row was changed, and it is reported as not allowed, just like
    // the 403 below.
    EXPECT_EQ(service.deleteTemplate("t1").error(), saveError(TemplateSaveError::notAllowed()));
    backend.enqueue("PATCH", templates, CannedResponse::json(500, ""));
    EXPECT_EQ(service.deleteTemplate("t1").error(), saveError(TemplateSaveError::backend("Verwijderen is niet gelukt.")));
    backend.enqueue("PATCH", templates, CannedResponse::json(403, "{}"));
    EXPECT_EQ(service.deleteTemplate("t1").error(), saveError(TemplateSaveError::notAllowed()));
    // Uses a local port where no server is expected, so the request gets no answer at all. That
    // has to surface as a network error and not as one of the save errors above.
    LiveTemplateService offline(std::make_shared<SupabaseRestClient>(BackendConfig{"http://127.0.0.1:1", "anon-key"},
                                                                     http, tokens),
                                functions);
    const auto unreachable = offline.deleteTemplate("t1");
    ASSERT_FALSE(unreachable);
    ASSERT_TRUE(std::holds_alternative<APIError>(unreachable.error()));
    EXPECT_EQ(std::get<APIError>(unreachable.error()).kind(), APIError::Kind::network);
}

TEST_F(TemplateSavingTest, MakingATemplateTheDefaultReportsItsFailure) {
    // No id means there is nothing to do: the call succeeds without a request, and an existing
    // default is left alone.
    EXPECT_TRUE(service.setDefaultTemplate(std::nullopt));
    EXPECT_EQ(backend.requestCount(), 0u);

    backend.enqueue("PATCH", templates, rows(200, json::parse(R"([{"id":"t0","is_default":false}])")));
    backend.enqueue("PATCH", templates, rows(200, json::parse(R"([{"id":"t1","is_default":true}])")));
    EXPECT_TRUE(service.setDefaultTemplate(std::string("t1")));
    const auto patches = requests("PATCH", templates);
    ASSERT_EQ(patches.size(), 2u);
    // The old default is cleared first, then the new one set.
    EXPECT_EQ(patches[0].body, R"({"is_default":false})");
    // The new default is excluded from the clearing, so setting a template that already is the
    // default does not switch it off in between.
    EXPECT_EQ(filtersOf(patches[0]), (std::map<std::string, std::string>{{"id", "neq.t1"}, {"is_default", "eq.true"}}));
    EXPECT_EQ(patches[1].body, R"({"is_default":true})");
    EXPECT_EQ(filtersOf(patches[1]), (std::map<std::string, std::string>{{"id", "eq.t1"}}));

    const TemplateFailure failed = saveError(TemplateSaveError::backend("Standaard instellen is niet gelukt."));
    struct Case {
        const char* name;
        CannedResponse clear;
        // Empty when the second update must not be sent. Nothing is queued then, so no unused
        // answer is left for the next case.
        std::optional<CannedResponse> set;
        TemplateFailure expected;
        std::size_t patchesSent;
    };
    // An empty answer means different things in the two steps: clearing nothing is fine, as there
    // may be no old default, but setting nothing is a refusal. A failed clear stops the call after
    // one update, so two defaults cannot arise that way.
    const std::vector<Case> cases{
        {"no old default", rows(200, json::array()), rows(200, json::array()), saveError(TemplateSaveError::notAllowed()), 2},
        {"clearing fails", CannedResponse::json(500, ""), std::nullopt, failed, 1},
        {"clearing refused", CannedResponse::json(403, "{}"), std::nullopt, saveError(TemplateSaveError::notAllowed()), 1},
        {"setting fails", rows(200, json::array()), CannedResponse::json(500, ""), failed, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests add up over the whole test, so each case is measured by the difference from
        // this count.
        const auto sentBefore = requests("PATCH", templates).size();
        backend.enqueue("PATCH", templates, c.clear);
        if (c.set) backend.enqueue("PATCH", templates, *c.set);
        EXPECT_EQ(service.setDefaultTemplate(std::string("t1")).error(), c.expected);
        EXPECT_EQ(requests("PATCH", templates).size() - sentBefore, c.patchesSent);
    }
}
