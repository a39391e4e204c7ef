#include "tests/appsupport/ModelHarness.hpp"

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

const Date demonstrationStart = Date{} + std::chrono::hours(24 * 365 * 56);

TEST(Demonstrations, TheSectionVariableOpensOnlyTheSectionsItNames) {
    struct Case {
        const char* value;
        std::optional<SidebarSection> section;
        std::optional<SettingsSection> page;
    };
    const Case cases[] = {
        {"team", SidebarSection::team, std::nullopt},
        {"templates", SidebarSection::team, std::nullopt},
        {"settings-report-options", SidebarSection::settings, SettingsSection::reportOptions},
        {"settings-audio", SidebarSection::settings, SettingsSection::audio},
        {"settings-reportOptions", std::nullopt, std::nullopt},
        {"settings-", std::nullopt, std::nullopt},
        {"home", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ModelHarness harness({{"KAVREL_DEMO_SECTION", c.value}}, sessionFor("user-3", demonstrationStart));
        AppModel& model = harness.model();
        // Signed in at launch (the stored session is read before any time passes): the section is
        // asked for 2.5 s after the start, not before.
        ASSERT_TRUE(ModelHarness::eventually([&] { return model.isSignedIn(); }));
        harness.driveUntil([] { return false; }, 2.25);
        EXPECT_FALSE(model.requestedSection());
        // Then the demonstration has done all it does.
        ASSERT_TRUE(harness.driveUntil([&] { return AppModelProbe::backgroundWork(model) == 0; }, 600));
        ASSERT_TRUE(harness.finishWork());
        EXPECT_EQ(model.requestedSection(), c.section);
        EXPECT_EQ(model.requestedSettingsSection(), c.page);
    }
}

TEST(Demonstrations, TheMeetingPromptDemonstrationGoesThroughDetection) {
    ModelHarness harness({{"KAVREL_DEMO_MEETING_PROMPT", "Zoom"}}, sessionFor("user-3", demonstrationStart));
    // The prompt waits for the work after the sign-in, which runs in real time while the clock
    // is driven: drive until the demonstration has done all it does, however long that takes.
    ASSERT_TRUE(harness.driveUntil([&] { return AppModelProbe::backgroundWork(harness.model()) == 0; }, 600));
    ASSERT_TRUE(harness.finishWork());
    EXPECT_EQ(harness.desktop().prompts, std::vector<std::string>{"Zoom"});
    EXPECT_EQ(harness.model().detectedMeetingApp(), std::optional<std::string>("Zoom"));
}

TEST(Demonstrations, TheScriptSignsInAndStopsAtTheScreenItNames) {
    ModelHarness harness(std::map<std::string, std::string>{{"KAVREL_DEMO_SCRIPT", "fit"}});
    // The script's pauses wait on the clock and its sign-in on the machine: drive until it has
    // run to its end, however long the machine takes, and look where it stopped.
    ASSERT_TRUE(harness.driveUntil([&] { return AppModelProbe::backgroundWork(harness.model()) == 0; }, 600));
    ASSERT_TRUE(harness.finishWork());
    EXPECT_EQ(harness.model().onboardingStep(), OnboardingStep::fit());
    EXPECT_TRUE(harness.model().isSignedIn());
}

TEST(Demonstrations, TheCoachScriptResetsTheCoachmarksOnlyForTheExactWord) {
    for (const char* value : {"reset", "Reset"}) {
        ModelHarness harness({{"KAVREL_DEMO_SCRIPT", "coach"}, {"KAVREL_DEMO_EDUCATION", value}});
        // The script's own thread signs in and resets the marks after waits of its own: drive
        // until it has run to its end.
        ASSERT_TRUE(harness.driveUntil([&] { return AppModelProbe::backgroundWork(harness.model()) == 0; }, 600));
        ASSERT_TRUE(harness.finishWork());
        ASSERT_TRUE(harness.model().isSignedIn());
        const bool reset = std::string(value) == "reset";
        EXPECT_EQ(harness.model().educationFirstRecordingPending(), reset) << value;
        EXPECT_EQ(harness.model().educationReportSettingsPending(), reset) << value;
        EXPECT_EQ(harness.model().phase(), RecordingPhase::idle);  // no recording started
    }
}

}  // namespace
}  // namespace kavrel::test
