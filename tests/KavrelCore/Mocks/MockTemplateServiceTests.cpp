/*
 * Checks how the mock template service stores templates and simulates their generation. Saving or
 * requesting puts a template in a waiting state at once, and a sleep on the clock later makes it
 * ready. The tests therefore follow a fixed order: start the generation, wait until its sleep is
 * registered, advance the clock, then poll until the status changes. The rest covers which ids,
 * scopes and flags survive saving, copying and deleting.
 */
#include "KavrelCore/Mocks/MockTemplateService.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

class MockTemplateServiceTest : public ::testing::Test {
protected:
    // Time stands still until a test advances it, so a waiting status can be checked without
    // racing the generation.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'741'079'700));
    // No shared store is passed, and the service still starts with its two demo groups.
    std::unique_ptr<MockTemplateService> service = std::make_unique<MockTemplateService>(nullptr, clock);

    // The scope is organization even when groups are given; it is the service that turns such a
    // template into a group template on saving.
    static TemplateBuilderConfig settings(std::string name = "Weekstart", std::vector<std::string> groups = {}) {
        auto config = TemplateBuilderConfig::makeDefault(std::move(name), TemplateScope::organization, std::nullopt);
        config.visibleTeamIds = std::move(groups);
        return config;
    }

    std::vector<PromptTemplate> listed() { return service->listTemplates("nl").value(); }

    // Returns a copy from a new listing, so its status does not change later. Call it again after
    // each step.
    std::optional<PromptTemplate> find(const std::string& id) {
        for (const auto& item : listed()) {
            if (item.id == id) return item;
        }
        return std::nullopt;
    }

    /// Lets the simulated generations run out and waits (real time, bounded) until `id` is ready.
    bool becomesReady(const std::string& id) {
        // With at least 1 ms between tries, it gives up after roughly five seconds at the
        // earliest, so a stuck generation fails the test and does not hang it.
        for (int i = 0; i < 5000; ++i) {
            const auto item = find(id);
            if (item && item->generationStatus == TemplateGenerationStatus::ready) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& item : listed()) out.push_back(item.id);
        return out;
    }
};

}  // namespace

TEST_F(MockTemplateServiceTest, StartsWithFourDemoTemplatesAndTwoGroups) {
    const auto templates = *service->listTemplates("en");
    EXPECT_EQ(ids(), (std::vector<std::string>{"sys-1", "sys-2", "sys-3", "org-1"}));
    for (const auto& item : templates) {
        EXPECT_EQ(item.isDefault, item.id == "sys-1");
        // The listing was asked for in English, yet the templates are Dutch: the language argument
        // does not filter them.
        EXPECT_EQ(item.language, "nl");
        EXPECT_EQ(item.generatedAt, clock->now());
        EXPECT_TRUE(item.isUsableForRecording());
    }
    EXPECT_EQ(templates[1].description, "Kort verslag voor bila's");
    const auto& project = templates[3];
    EXPECT_EQ(project.name, "Projectoverleg Veldkamp");
    EXPECT_EQ(project.description, "Werkoverleg \u00B7 gemiddeld");
    EXPECT_EQ(project.organizationId, "org-mock");
    EXPECT_EQ(project.generationStatus, TemplateGenerationStatus::ready);
    EXPECT_EQ(project.builderConfig,
              TemplateBuilderConfig::makeDefault("Projectoverleg Veldkamp", TemplateScope::organization, std::nullopt));
    const auto groups = *service->listSubTeams("any");
    EXPECT_EQ(groups, (std::vector<SubTeam>{{"team-sales", "Sales", std::nullopt, std::nullopt},
                                            {"team-product", "Product", std::nullopt, std::nullopt}}));
    // The organisation id does not matter for the groups, whether it is unknown or absent.
    EXPECT_EQ(*service->listSubTeams(std::nullopt), groups);
}

TEST_F(MockTemplateServiceTest, ASavedTemplateIsReadyAfterTheGenerationDelay) {
    // No template id means a new template; no organisation id means org-mock.
    const auto saved = service->saveTemplate(settings(), std::nullopt, std::nullopt);
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(std::regex_match(saved->id, std::regex("org-[0-9A-F]{6}"))) << saved->id;
    EXPECT_EQ(saved->sortOrder, 99);
    EXPECT_EQ(saved->organizationId, "org-mock");
    EXPECT_EQ(saved->scope, TemplateScope::organization);
    // The same text as the demo project template has, since both come from the default settings.
    EXPECT_EQ(saved->description, "Werkoverleg \u00B7 gemiddeld");
    EXPECT_EQ(saved->generationStatus, TemplateGenerationStatus::pending);
    EXPECT_EQ(saved->generatedAt, std::nullopt);
    EXPECT_EQ(ids().size(), 5u);

    // The sleep has to be registered before time moves. If the clock advanced first, the delay
    // would start counting from the later moment and the template would still be waiting.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Stops just short of the three-second delay to show that nothing is ready early; the next 0.1
    // completes it.
    clock->advance(2.9);
    EXPECT_EQ(find(saved->id)->generationStatus, TemplateGenerationStatus::pending);
    clock->advance(0.1);
    // The generation continues in its own time after the clock wakes it, so the status has to be
    // polled and not read once.
    ASSERT_TRUE(becomesReady(saved->id));
    EXPECT_EQ(find(saved->id)->generatedAt, clock->now());
}

TEST_F(MockTemplateServiceTest, GroupsMakeAGroupTemplate) {
    // One group in the settings makes the scope team and fills both teamId and teamIds. The
    // organisation id given here replaces the usual org-mock.
    const auto saved = service->saveTemplate(settings("Sales", {"team-sales"}), std::nullopt, std::string("org-9"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->scope, TemplateScope::team);
    EXPECT_EQ(saved->teamId, "team-sales");
    EXPECT_EQ(saved->teamIds, std::vector<std::string>{"team-sales"});
    EXPECT_EQ(saved->organizationId, "org-9");
}

TEST_F(MockTemplateServiceTest, SavingOverAnExistingTemplate) {
    auto config = settings("Projectoverleg", {"team-product"});
    const auto updated = service->saveTemplate(config, std::string("org-1"), std::nullopt);
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->id, "org-1");
    // An existing template keeps its place in the order, where a new one gets 99.
    EXPECT_EQ(updated->sortOrder, 1);
    EXPECT_EQ(updated->scope, TemplateScope::team);
    EXPECT_EQ(updated->teamIds, std::vector<std::string>{"team-product"});
    // Saving over a template sets teamIds only; teamId stays empty, unlike for a new group
    // template.
    EXPECT_EQ(updated->teamId, std::nullopt);
    // Regenerating, not pending, because there was a finished version, and the template can still
    // be used for recording meanwhile.
    EXPECT_EQ(updated->generationStatus, TemplateGenerationStatus::regenerating);
    EXPECT_TRUE(updated->isUsableForRecording());
    EXPECT_EQ(ids().size(), 4u);

    // Even a system template can be saved over. It takes the scope of the settings but stays the
    // default.
    const auto system = service->saveTemplate(settings("Eigen verslag"), std::string("sys-1"), std::nullopt);
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(system->scope, TemplateScope::organization);
    EXPECT_TRUE(system->isDefault);

    // An unknown id is not an error and is not reused: the template is added under a new id, which
    // makes five.
    const auto unknown = service->saveTemplate(settings(), std::string("bestaat-niet"), std::nullopt);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_NE(unknown->id, "bestaat-niet");
    EXPECT_EQ(ids().size(), 5u);
}

TEST_F(MockTemplateServiceTest, AnIncompleteConfigurationAddsNothing) {
    // A name of spaces only counts as missing, and the check comes before anything is stored.
    EXPECT_EQ(service->saveTemplate(settings("  "), std::nullopt, std::nullopt).error(),
              TemplateFailure(TemplateSaveError::validation(TemplateBuilderConfig::ValidationError::missingName)));
    EXPECT_EQ(ids().size(), 4u);
}

TEST_F(MockTemplateServiceTest, RequestingGeneration) {
    ASSERT_TRUE(service->requestGeneration("sys-2"));
    EXPECT_EQ(find("sys-2")->generationStatus, TemplateGenerationStatus::regenerating);
    // An unknown id is an error here, whereas deleting one succeeds.
    EXPECT_EQ(service->requestGeneration("onbekend").error(),
              TemplateFailure(TemplateSaveError::backend("Sjabloon niet gevonden.")));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(3);
    ASSERT_TRUE(becomesReady("sys-2"));
}

TEST_F(MockTemplateServiceTest, DeletingWhileGeneratingChangesNothingLater) {
    const auto saved = service->saveTemplate(settings(), std::nullopt, std::nullopt);
    ASSERT_TRUE(saved.has_value());
    // The generation started by the save is still waiting on the clock at this point.
    ASSERT_TRUE(service->deleteTemplate(saved->id));
    ASSERT_TRUE(service->deleteTemplate("sys-3"));
    ASSERT_TRUE(service->deleteTemplate("onbekend"));
    const auto afterDeleting = listed();
    EXPECT_EQ(ids(), (std::vector<std::string>{"sys-1", "sys-2", "org-1"}));
    EXPECT_FALSE(service->requestGeneration(saved->id).has_value());

    // Another template generates beside the deleted one, woken by the same moment: once it is
    // ready, the deleted one's generation has run out too and brought nothing back.
    const auto other = service->saveTemplate(settings("Daarna"), std::nullopt, std::nullopt);
    ASSERT_TRUE(other.has_value());
    // Two sleepers, because deleting a template does not stop its generation. Waiting for one
    // would not show that both are in place.
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->advance(3);
    ASSERT_TRUE(becomesReady(other->id));
    auto now = listed();
    ASSERT_EQ(now.size(), afterDeleting.size() + 1);
    EXPECT_EQ(now.back().id, other->id);
    // With the new template taken off the end, the rest has to equal the earlier listing in every
    // field.
    now.pop_back();
    EXPECT_EQ(now, afterDeleting);
}

TEST_F(MockTemplateServiceTest, DuplicatingASystemTemplate) {
    const auto original = find("sys-1");
    const auto copy = service->duplicateTemplate(*original, std::nullopt);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->name, "Vergaderverslag (kopie)");
    EXPECT_EQ(copy->scope, TemplateScope::organization);
    EXPECT_EQ(copy->generationStatus, TemplateGenerationStatus::pending);
    // The copied settings carry the new name but keep the system scope, although the copy itself
    // belongs to the organisation.
    EXPECT_EQ(copy->builderConfig,
              TemplateBuilderConfig::makeDefault("Vergaderverslag (kopie)", TemplateScope::system, std::nullopt));
}

TEST_F(MockTemplateServiceTest, TheDefaultIsAtMostOneTemplate) {
    ASSERT_TRUE(service->setDefaultTemplate(std::string("org-1")));
    for (const auto& item : listed()) EXPECT_EQ(item.isDefault, item.id == "org-1");
    // No id clears the default and puts no other template in its place.
    ASSERT_TRUE(service->setDefaultTemplate(std::nullopt));
    for (const auto& item : listed()) EXPECT_FALSE(item.isDefault);
}

TEST(MockTemplateServiceRealTime, WithoutDelayATemplateIsReadyAlmostAtOnce) {
    MockTemplateService service;
    // Set before saving, so that the generation below starts without a delay; no manual clock is
    // involved here.
    service.setGenerationDelay(0);
    const auto saved = service.saveTemplate(
        TemplateBuilderConfig::makeDefault("Nu", TemplateScope::organization, std::nullopt), std::nullopt, std::nullopt);
    ASSERT_TRUE(saved.has_value());
    // The returned template is a copy from the moment of saving, so it says pending however soon
    // the generation ends.
    EXPECT_EQ(saved->generationStatus, TemplateGenerationStatus::pending);
    bool ready = false;
    for (int i = 0; i < 5000 && !ready; ++i) {
        const auto templates = service.listTemplates("nl").value();
        for (const auto& item : templates) {
            ready = ready || (item.id == saved->id && item.generationStatus == TemplateGenerationStatus::ready);
        }
        if (!ready) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ready);
}
