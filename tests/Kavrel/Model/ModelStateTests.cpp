/*
 * Pins the state an app model starts in and what a sign-in changes, and the arithmetic behind the
 * level display. The model tests go through a harness that supplies the model with a recording
 * desktop and preferences. The level tests drive their types directly, and the throttle reads a
 * clock the test moves by hand, so no real time has to pass.
 */
#include "Kavrel/Model/AudioLevelsModel.hpp"
#include "Kavrel/Model/LevelThrottle.hpp"
#include "tests/appsupport/ModelHarness.hpp"

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

// Besides the getters this checks what construction did to the desktop. Meeting detection has not
// started yet; the next test sees it start once after the sign-in.
TEST(ModelState, AFreshModelShowsTheSignedOutDefaults) {
    ModelHarness harness;
    AppModel& model = harness.model();
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_EQ(model.onboardingStep(), OnboardingStep::welcome());
    EXPECT_EQ(model.phase(), RecordingPhase::signedOut);
    EXPECT_FALSE(model.profile());
    EXPECT_TRUE(model.microphones().empty());
    EXPECT_EQ(model.selectedMicrophoneId(), "");
    EXPECT_EQ(model.selectedOutputId(), "");
    EXPECT_EQ(model.systemAudioMode(), SystemAudioMode::system);
    EXPECT_EQ(model.selectedSystemSourceId(), "system");
    EXPECT_EQ(model.micPermission(), PermissionState::notDetermined);
    EXPECT_EQ(model.systemAudioPermission(), PermissionState::notDetermined);
    EXPECT_EQ(model.audioCapturePermission(), PermissionState::granted);
    EXPECT_EQ(model.updateStatus(), UpdateStatus::unknown());
    EXPECT_TRUE(model.tipsEnabled());
    EXPECT_FALSE(model.detectedMeetingApp());
    EXPECT_FALSE(model.requestedSection());
    EXPECT_FALSE(model.canStartFromUI());
    // First run: launch at login is switched on once and remembered.
    EXPECT_EQ(harness.desktop().launchAtLogin, std::vector<bool>{true});
    EXPECT_EQ(harness.defaults().boolForKey("kavrel_open_at_login"), true);
    EXPECT_EQ(harness.desktop().notificationRequests, 1);
    EXPECT_EQ(harness.desktop().detectionStarts, 0);
}

TEST(ModelState, ThePhaseOfTheCoordinatorIsMirroredOnceConstructionIsOver) {
    ModelHarness harness;
    ASSERT_TRUE(harness.signInDemo());
    EXPECT_TRUE(harness.model().isSignedIn());
    // The phase follows the sign-in with a delay, so it is polled instead of read once.
    EXPECT_TRUE(ModelHarness::eventually([&] { return harness.model().phase() == RecordingPhase::idle; }));
    EXPECT_EQ(harness.desktop().detectionStarts, 1);
    EXPECT_TRUE(harness.model().canStartFromUI());
}

TEST(AudioLevels, TheWaveformKeepsTwentyFourBarsWithAFloor) {
    AudioLevelsModel levels;
    EXPECT_EQ(levels.waveform(), std::vector<double>(24, 0.05));
    struct Case {
        double mic, system, bar;
    };
    // A bar is the mean of both levels, never below 0.05: 0.2 and 0.6 give 0.4, while 0.02 and
    // 0.04 give 0.03, raised to 0.05. The levels themselves are kept as given, even 1.5.
    for (const Case& c : {Case{0.2, 0.6, 0.4}, Case{0, 0, 0.05}, Case{0.02, 0.04, 0.05}, Case{1.5, 0.5, 1.0}}) {
        levels.apply(c.mic, c.system);
        EXPECT_EQ(levels.micLevel(), c.mic);
        EXPECT_EQ(levels.systemLevel(), c.system);
        EXPECT_DOUBLE_EQ(levels.waveform().back(), c.bar);
    }
    // With the four pairs above, 104 have been applied, so old bars must have made way.
    for (int i = 0; i < 100; ++i) levels.apply(0.3, 0.1);
    EXPECT_EQ(levels.waveform().size(), 24u);
    levels.reset();
    EXPECT_EQ(levels.micLevel(), 0);
    EXPECT_EQ(levels.systemLevel(), 0);
    EXPECT_EQ(levels.waveform(), std::vector<double>(24, 0.05));
}

// The gap of about 83.3 ms counts from the last accepted pair: 50 ms is refused, 84 ms passes, and
// 83 ms after that is just too short.
TEST(AudioLevels, TheThrottleLetsOnePairThroughPerTwelfthOfASecondOnAMonotonicClock) {
    double now = 1000;
    LevelThrottle throttle([&] { return now; });
    EXPECT_TRUE(throttle.admit());  // the first pair always passes
    now += 0.050;
    EXPECT_FALSE(throttle.admit());
    now += 0.034;  // 84 ms after the accepted one
    EXPECT_TRUE(throttle.admit());
    now += 0.083;
    EXPECT_FALSE(throttle.admit());
}

// If "never accepted" were stored as time 0, a first pair at 0.01 would look only 10 ms late and
// be refused.
TEST(AudioLevels, TheFirstPairPassesAlsoRightAfterTheMonotonicClocksOrigin) {
    double now = 0.01;
    LevelThrottle throttle([&] { return now; });
    EXPECT_TRUE(throttle.admit());
}

}  // namespace
}  // namespace kavrel::test
