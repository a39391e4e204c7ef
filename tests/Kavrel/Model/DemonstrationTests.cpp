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
        // Signed in at launch: the section is asked for 2.5 s after the start, not before.
        harness.driveUntil([] { return false; }, 2.25);
        EXPECT_FALSE(harness.model().requestedSection());
        harness.driveUntil([&] { return c.section && harness.model().requestedSection(); }, 4);
        EXPECT_EQ(harness.model().requestedSection(), c.section);
        EXPECT_EQ(harness.model().requestedSettingsSection(), c.page);
    }
}

TEST(Demonstrations, TheMeetingPromptDemonstrationGoesThroughDetection) {
    ModelHarness harness({{"KAVREL_DEMO_MEETING_PROMPT", "Zoom"}}, sessionFor("user-3", demonstrationStart));
    // The prompt waits for the work after the sign-in, which runs in real time while the clock
    // is driven: on a busy machine that takes more than a few seconds of driven clock.
    ASSERT_TRUE(harness.driveUntil([&] { return !harness.desktop().prompts.empty(); }, 30));
    EXPECT_EQ(harness.desktop().prompts, std::vector<std::string>{"Zoom"});
    EXPECT_EQ(harness.model().detectedMeetingApp(), std::optional<std::string>("Zoom"));
}

TEST(Demonstrations, TheScriptSignsInAndStopsAtTheScreenItNames) {
    ModelHarness harness(std::map<std::string, std::string>{{"KAVREL_DEMO_SCRIPT", "fit"}});
    ASSERT_TRUE(harness.driveUntil([&] { return harness.model().onboardingStep() == OnboardingStep::fit(); }, 10));
    EXPECT_TRUE(harness.model().isSignedIn());
}

TEST(Demonstrations, TheCoachScriptResetsTheCoachmarksOnlyForTheExactWord) {
    for (const char* value : {"reset", "Reset"}) {
        ModelHarness harness({{"KAVREL_DEMO_SCRIPT", "coach"}, {"KAVREL_DEMO_EDUCATION", value}});
        ASSERT_TRUE(harness.driveUntil([&] { return harness.model().isSignedIn(); }, 10));
        const bool reset = std::string(value) == "reset";
        // The script's own thread resets the marks after a wait of its own, which starts only
        // once that thread gets there: on a slow machine, drive until it has.
        harness.driveUntil([&] { return reset && harness.model().educationFirstRecordingPending(); }, reset ? 10 : 2);
        EXPECT_EQ(harness.model().educationFirstRecordingPending(), reset) << value;
        EXPECT_EQ(harness.model().educationReportSettingsPending(), reset) << value;
        EXPECT_EQ(harness.model().phase(), RecordingPhase::idle);  // no recording started
    }
}

}  // namespace
}  // namespace kavrel::test
