/*
 * Checks how the app model mirrors a recording: its phase, the indicator, the menu bar, the
 * dashboard activity and the audio levels. Some tests drive the real coordinator through the model
 * and pump the harness until the mirrored phase arrives. Others hand the model a phase directly
 * through AppModelProbe, with a sequence number that has to be higher than those already applied.
 * The harness's desktop counts shows, hides and prompts, so the tests can tell one effect from a
 * repeated one.
 */
#include "KavrelCore/Recording/DashboardActivityCenter.hpp"
#include "Kavrel/Model/AudioLevelsModel.hpp"
#include "tests/appsupport/ModelHarness.hpp"

#include <QWidget>
#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

// GoogleTest builds a new fixture for each test, so the desktop's counters and the stored defaults
// do not carry over from one test to the next.
class RecordingMirror : public ::testing::Test {
protected:
    // The tests compare against a signed-in, idle model, so idle is awaited before the body runs.
    // A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(harness.signInDemo());
        ASSERT_TRUE(ModelHarness::eventually([&] { return model().phase() == RecordingPhase::idle; }));
    }

    AppModel& model() { return harness.model(); }
    // The action goes through the model, and its effect is visible to a test once the new phase
    // has been mirrored. That is why each use is followed by a driveTo.
    void coordinatorDoes(std::function<void(RecordingCoordinator&)> action) {
        model().runCoordinatorAction(std::move(action));
    }
    // Waits for the model's phase and not the coordinator's, so true means the notification has
    // been applied to the model as well.
    bool driveTo(RecordingPhase phase) {
        return harness.driveUntil([&] { return model().phase() == phase; });
    }

    ModelHarness harness;
};

TEST_F(RecordingMirror, AWholeRecordingFromTheStartToTheDashboardAndThroughASignOut) {
    auto& desktop = harness.desktop();
    model().setMeetingName("Weekstart");
    model().levels().apply(0.9, 0.9);
    bool started = false;
    model().startRecording([&] { started = true; });
    // The callback alone does not prove that a recording runs, since it also fires when a start is
    // refused. The capturing phase is therefore awaited with it.
    ASSERT_TRUE(harness.driveUntil([&] { return started && isCapturing(model().phase()); }));
    EXPECT_TRUE(model().menuBarShowsRecording());
    EXPECT_TRUE(model().timerAnchor());
    EXPECT_EQ(desktop.indicatorShows, 1);
    EXPECT_TRUE(model().indicatorVisible());
    EXPECT_TRUE(desktop.recordingActive);
    EXPECT_GE(desktop.promptHides, 1);
    EXPECT_FALSE(model().canStartFromUI());
    // The share defaults are applied once capture runs.
    EXPECT_TRUE(harness.coordinator().share().includeTranscription);
    EXPECT_FALSE(harness.coordinator().share().attachmentWord);

    // The pill collapses by itself after 5 s.
    EXPECT_FALSE(model().indicatorCollapsed());
    // The limit of 6 leaves one second beyond the 5 s timer.
    ASSERT_TRUE(harness.driveUntil([&] { return model().indicatorCollapsed(); }, 6));

    coordinatorDoes([](RecordingCoordinator& c) { c.stopTapped(); });
    ASSERT_TRUE(driveTo(RecordingPhase::stopConfirm));
    EXPECT_EQ(desktop.indicatorHides, 0);  // the stop confirmation keeps the indicator

    coordinatorDoes([](RecordingCoordinator& c) { c.stopConfirmed(); });
    // Both phases are printed on a failure: if they differ, the coordinator moved on and the
    // mirror did not follow; if they agree, the coordinator itself got stuck.
    ASSERT_TRUE(driveTo(RecordingPhase::speakerReview)) << toString(model().phase()) << " / "
                                                        << toString(harness.coordinator().phase());
    EXPECT_EQ(desktop.indicatorHides, 1);
    EXPECT_FALSE(model().menuBarShowsRecording());
    // Kept for the comparison after the speakers are confirmed. Just the growth is checked, so the
    // number of steps between the two readings may change freely.
    const int revision = model().speakerRevision();
    EXPECT_GT(revision, 0);
    EXPECT_EQ(model().meetingName(), "Weekstart");

    coordinatorDoes([](RecordingCoordinator& c) { c.confirmSpeakers(); });
    ASSERT_TRUE(driveTo(RecordingPhase::shareReview));
    EXPECT_GT(model().speakerRevision(), revision);

    coordinatorDoes([](RecordingCoordinator& c) { (void)c.submitShare(true); });
    ASSERT_TRUE(driveTo(RecordingPhase::success));
    // The recording's id is awaited separately from the success phase, because the checks below
    // dereference it.
    ASSERT_TRUE(ModelHarness::eventually([&] { return model().successRecordingId().has_value(); }));
    EXPECT_EQ(desktop.notices.size(), 1u);
    EXPECT_EQ(desktop.promptMemoryResets, 1);
    // The flag is stored per user: userKey returns an optional, and dereferencing it needs a
    // signed-in user.
    EXPECT_EQ(harness.defaults().boolForKey(*model().userKey("kavrel_has_recorded")), true);
    EXPECT_TRUE(model().hasRecordedBefore());
    ASSERT_EQ(model().dashboardActivity().size(), 1u);
    EXPECT_EQ(model().dashboardActivity().front().recordingId, *model().successRecordingId());
    EXPECT_EQ(model().dashboardActivity().front().meetingName, "Weekstart");
    EXPECT_TRUE(model().isActivityPolling());

    coordinatorDoes([](RecordingCoordinator& c) { c.dismissToIdle(); });
    ASSERT_TRUE(driveTo(RecordingPhase::idle));
    EXPECT_EQ(model().meetingName(), "");  // cleared on the way from a result back to idle

    // The poll follows the recording (the mock backend's processing takes real time, the
    // end-to-end test waits for the delivery); a sign-out ends it and empties the list.
    ASSERT_TRUE(harness.driveUntil([&] {
        return model().dashboardActivity().front().phase != DashboardActivityPhase::submitted;
    }, 20));
    EXPECT_TRUE(model().isActivityPolling());
    model().signOut();
    // The sign-out takes effect asynchronously, so the emptied list and the ended poll are checked
    // after the model reports being signed out.
    ASSERT_TRUE(ModelHarness::eventually([&] { return !model().isSignedIn(); }));
    EXPECT_TRUE(model().dashboardActivity().empty());
    EXPECT_FALSE(model().isActivityPolling());
    EXPECT_FALSE(model().successRecordingId());
    EXPECT_EQ(model().onboardingStep(), OnboardingStep::welcome());

    // Signed in again, the dashboard picks the list up and exactly one poll follows it; the
    // cancelled poll ending late does not take the new one's place.
    ASSERT_TRUE(harness.signInDemo());
    ASSERT_TRUE(ModelHarness::eventually([&] { return model().profile().has_value(); }));
    model().reloadDashboardActivity();
    ASSERT_EQ(model().dashboardActivity().size(), 1u);
    EXPECT_TRUE(model().isActivityPolling());
    model().reloadDashboardActivity();
    // The condition is never true, so this pumps for the full 6 seconds and gives the cancelled
    // poll time to end. The false it returns is expected and ignored.
    harness.driveUntil([] { return false; }, 6);
    EXPECT_TRUE(model().isActivityPolling());
}

TEST_F(RecordingMirror, ALatePhaseNotificationNeverOvertakesANewerOne) {
    model().startRecording();
    ASSERT_TRUE(harness.driveUntil([&] { return isCapturing(model().phase()); }));
    // A notification numbered before the ones already applied arrives last: it is dropped.
    AppModelProbe::notifyPhase(model(), RecordingPhase::preflightCheck, 1);
    EXPECT_TRUE(isCapturing(model().phase()));
    // The preflight phase shows no indicator, so applying the stale notification would have hidden
    // the one on screen and raised this count to 1.
    EXPECT_EQ(harness.desktop().indicatorHides, 0);
    // The coordinator's own newer notifications still arrive.
    coordinatorDoes([](RecordingCoordinator& c) { c.stopTapped(); });
    ASSERT_TRUE(driveTo(RecordingPhase::stopConfirm));
}

TEST_F(RecordingMirror, TheStartRequestFollowsTheSelection) {
    // Mode app without the system-sound permission: captured as off, the source still named.
    model().setSystemAudioMode(SystemAudioMode::app);
    model().setSelectedSystemSourceId("app:zoom");
    model().setSystemAudioPermission(PermissionState::denied);
    model().setMeetingName("");
    // Neither key is set in the whole-recording test, where the transcription comes out on and the
    // Word attachment off. Here a text under the first key leaves its default of true, while a
    // real flag under the second one overrides its default of false.
    harness.defaults().setString("hallo", "kavrel_default_include_transcription");
    harness.defaults().setBool(true, "kavrel_default_attach_word");
    harness.defaults().setString("en", "kavrel_output_language");
    bool started = false;
    model().startRecording([&] { started = true; });
    // The defaults are written before the start because the share settings are filled from them
    // once capture runs, so they are read after that point.
    ASSERT_TRUE(harness.driveUntil([&] { return started && isCapturing(model().phase()); }));
    EXPECT_EQ(harness.coordinator().outputLanguage(), "en");
    EXPECT_TRUE(harness.coordinator().share().includeTranscription);  // a text is not a flag
    EXPECT_TRUE(harness.coordinator().share().attachmentWord);
}

TEST_F(RecordingMirror, MenuBarShowsTheLivePhasesOnly) {
    struct Case {
        RecordingPhase phase;
        bool live;
    };
    // Starts well above the numbers of the notifications that the sign-in may have caused. With
    // the increment before use the first one sent is 1001, and a number that did not rise would be
    // dropped as stale.
    std::uint64_t sequence = 1000;
    for (const Case& c : {Case{RecordingPhase::recording, true}, Case{RecordingPhase::pausedUser, true},
                          Case{RecordingPhase::stopConfirm, true}, Case{RecordingPhase::resumeFailed, true},
                          Case{RecordingPhase::stoppingNativeRecorder, false},
                          Case{RecordingPhase::processingMapping, false}, Case{RecordingPhase::success, false},
                          Case{RecordingPhase::idle, false}}) {
        // Handing over the phase directly reaches states such as resumeFailed without having to
        // provoke them in the recorder.
        AppModelProbe::notifyPhase(model(), c.phase, ++sequence);
        EXPECT_EQ(model().menuBarShowsRecording(), c.live) << toString(c.phase);
    }
}

TEST_F(RecordingMirror, TheIndicatorFollowsThePhaseAndTheSetting) {
    auto& desktop = harness.desktop();
    struct Step {
        RecordingPhase phase;
        bool visible;
        int shows, hides;
    };
    std::uint64_t sequence = 1000;
    // shows and hides are running totals, not counts per step. The first recording phase raises
    // shows to 1 and the three live phases after it leave it there; stopping raises hides to 1,
    // recording again makes shows 2, and idle makes hides 2. Preflight hides nothing, as nothing
    // was shown yet.
    const Step steps[] = {
        {RecordingPhase::preflightCheck, false, 0, 0},         {RecordingPhase::recording, true, 1, 0},
        {RecordingPhase::recordingNoAudioWarning, true, 1, 0}, {RecordingPhase::pausedUser, true, 1, 0},
        {RecordingPhase::stopConfirm, true, 1, 0},             {RecordingPhase::stoppingNativeRecorder, false, 1, 1},
        {RecordingPhase::recording, true, 2, 1},               {RecordingPhase::idle, false, 2, 2},
    };
    for (const Step& step : steps) {
        AppModelProbe::notifyPhase(model(), step.phase, ++sequence);
        EXPECT_EQ(model().indicatorVisible(), step.visible) << toString(step.phase);
        EXPECT_EQ(desktop.indicatorShows, step.shows) << toString(step.phase);
        EXPECT_EQ(desktop.indicatorHides, step.hides) << toString(step.phase);
        // Active covers more than visible: during preflight and while the recorder is stopping the
        // indicator is hidden, yet the desktop is still told that a recording is under way.
        EXPECT_EQ(desktop.recordingActive, step.phase != RecordingPhase::idle);
    }

    // Switched off: never shown, but the prompt still goes and detection still learns of it.
    harness.defaults().setBool(false, "kavrel_live_indicator");
    const int hidesBefore = desktop.promptHides;
    // The last step above ended in idle, so this is a fresh start that would have raised the shows
    // from 2 to 3 with the setting on.
    AppModelProbe::notifyPhase(model(), RecordingPhase::recording, ++sequence);
    EXPECT_FALSE(model().indicatorVisible());
    EXPECT_EQ(desktop.indicatorShows, 2);
    EXPECT_GT(desktop.promptHides, hidesBefore);
    EXPECT_TRUE(desktop.recordingActive);
}

TEST_F(RecordingMirror, ACollapseByHandStopsTheAutoCollapse) {
    AppModelProbe::notifyPhase(model(), RecordingPhase::recording, 1000);
    model().setIndicatorCollapsed(true);
    model().setIndicatorCollapsed(false);  // expanded by hand: stays expanded
    // Pumps past the 5 s timer. Were the timer still pending after the change by hand, the pill
    // would have collapsed by now.
    harness.driveUntil([] { return false; }, 6);
    EXPECT_FALSE(model().indicatorCollapsed());
    // Shown anew, it starts expanded with a fresh timer.
    AppModelProbe::notifyPhase(model(), RecordingPhase::idle, 1001);
    // The way through idle matters: it hides the indicator, so this phase shows it anew and starts
    // the timer again.
    AppModelProbe::notifyPhase(model(), RecordingPhase::recording, 1002);
    EXPECT_FALSE(model().indicatorCollapsed());
    ASSERT_TRUE(harness.driveUntil([&] { return model().indicatorCollapsed(); }, 6));
}

TEST_F(RecordingMirror, AMeetingIsOfferedOnlyWhileIdleAndSignedIn) {
    auto& desktop = harness.desktop();
    desktop.onMeetingDetected("Zoom");
    ASSERT_TRUE(ModelHarness::eventually([&] { return model().detectedMeetingApp() == std::optional<std::string>("Zoom"); }));
    EXPECT_EQ(desktop.prompts, std::vector<std::string>{"Zoom"});
    // Muting does two things at once: it records the app as muted and withdraws the current offer.
    desktop.promptMute();
    EXPECT_EQ(desktop.muted, std::vector<std::string>{"Zoom"});
    EXPECT_FALSE(model().detectedMeetingApp());

    AppModelProbe::notifyPhase(model(), RecordingPhase::recording, 1000);
    desktop.onMeetingDetected("Teams");
    // Lets the queued handling of the detection run out first; otherwise the missing prompt could
    // just mean that it had not been handled yet.
    ASSERT_TRUE(harness.finishWork());
    EXPECT_EQ(desktop.prompts.size(), 1u);
    EXPECT_FALSE(model().detectedMeetingApp());
}

TEST_F(RecordingMirror, LevelsReachTheUiThreadOnlyWhileAViewShowsThem) {
    bool started = false;
    model().startRecording([&] { started = true; });
    ASSERT_TRUE(harness.driveUntil([&] { return started && isCapturing(model().phase()); }));
    AudioLevelsModel& levels = model().levels();
    int arrived = 0;
    QObject::connect(&levels, &AudioLevelsModel::waveformChanged, [&] { ++arrived; });
    // Progress is read from the recorder itself, so it can be measured while no level signal
    // arrives.
    const auto chunks = [&] { return harness.env().recorder()->runtimeState().lastSequence; };
    // The recorder hands over a level with every chunk: five chunks' worth, each let through
    // had anything shown the levels.
    const auto recordFiveChunks = [&] {
        // Counts from the present sequence: at 12 it waits for 17, whatever was recorded before.
        const auto from = chunks();
        return harness.driveUntil([&] { return chunks() >= from + 5; });
    };

    // A window that shows the levels, not on screen: nothing comes over.
    QWidget window;
    // The window owns the meter as its Qt parent. Deleting the meter later takes it out of the
    // window's children, so the window does not delete it again.
    auto* meter = new QWidget(&window);
    levels.showsLevels(meter);
    EXPECT_FALSE(levels.isShown());
    ASSERT_TRUE(recordFiveChunks());
    EXPECT_EQ(arrived, 0);

    // On screen, the levels flow; the first view starts from silence, not from old levels.
    window.show();
    EXPECT_TRUE(levels.isShown());
    EXPECT_EQ(levels.waveform(), std::vector<double>(AudioLevelsModel::barCount, AudioLevelsModel::floor));
    // Reset after the window is shown, so that a signal caused by the showing itself does not
    // count as a level that flowed.
    arrived = 0;
    ASSERT_TRUE(harness.driveUntil([&] { return arrived > 0; }));

    // Closed again, or its view gone, they stop.
    for (const char* step : {"window closed", "view deleted"}) {
        SCOPED_TRACE(step);
        if (std::string(step) == "window closed") {
            window.hide();
        } else {
            window.show();
            EXPECT_TRUE(levels.isShown());
            delete meter;
        }
        EXPECT_FALSE(levels.isShown());
        // Updates already on their way when the view disappeared are let through before the
        // counter is reset, so they are not taken for new ones.
        ModelHarness::settle();
        arrived = 0;
        ASSERT_TRUE(recordFiveChunks());
        EXPECT_EQ(arrived, 0);
    }
}

}  // namespace
}  // namespace kavrel::test
