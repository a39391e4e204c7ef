/*
 * Checks the two onboarding screens that prepare audio: the permissions step and the panel that
 * tests microphone, computer sound and output. The fixture joins a signed-in model over mock
 * services to a fake audio system, with real worker queues between the fake devices and the panel.
 * Application activity and recording phases are announced by hand, and the tests watch which
 * captures run, what the meters and hints show and which device the mock recorder holds. Since
 * work crosses threads, expected changes are awaited with a time limit, while a check that nothing
 * happened first drains the queues.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/Features/Onboarding/AudioTestOnboardingView.hpp"
#include "Kavrel/Features/Shared/AudioTestPanel.hpp"
#include "Kavrel/Features/Onboarding/PermissionsOnboardingView.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/AudioLevelsModel.hpp"
#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MonotonicClock.hpp"
#include "KavrelCore/Mocks/MockRecorder.hpp"
#include "Platform/Audio/FakeAudioSystem.hpp"
#include "Platform/Audio/ThreadQueue.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QComboBox>
#include <QGuiApplication>
#include <QTest>
#include "tests/appsupport/VisibleWidget.hpp"
#include "tests/support/HangGuard.hpp"

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

// Emits the application's own signal instead of moving a real window to the front, which makes the
// change independent of the platform. Directly connected listeners have run by the time this
// returns.
void setApplicationActive(bool active) {
    emit qGuiApp->applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
}

/// A signed-in model over the mock services, and an audio layer of fakes whose devices carry
/// the mock recorder's ids, for the panel's own tester.
class AudioSetupTest : public ::testing::Test {
protected:
    // The device names must equal the mock recorder's ids, because the tests compare the fake
    // capture's microphone name with the id chosen in the model. Sign-in comes before the device
    // refresh and the onboarding step, so both act on a signed-in model.
    AudioSetupTest() {
        audio->setSources({FakeAudioSystem::microphone(1, "mock-mic-builtin"), FakeAudioSystem::microphone(2, "mock-mic-airpods")});
        audio->setSinks({FakeAudioSystem::output(3, "mock-out-speakers"), FakeAudioSystem::output(4, "mock-out-airpods")});
        audio->setDefaults(AudioServerDefaults{"mock-out-speakers", "mock-mic-builtin"});
        EXPECT_TRUE(harness.signInDemo());
        harness.model().refreshDevicesBlocking();
        harness.model().setOnboardingStep(OnboardingStep::audioTest());
    }
    // The application object outlives each test, so whatever still listens to it is told it is
    // active again, even if a test stopped halfway while inactive.
    ~AudioSetupTest() override { setApplicationActive(true); }

    // The audio layer and both worker queues are the fixture's own. That sharing lets drain() wait
    // for work the panel queued and lets the tests see the captures the panel opened.
    AudioTestController::Services services() {
        AudioTestController::Services services;
        services.audio = audio;
        services.main = MainThreadQueue::make();
        services.engine = engine;
        services.delivery = delivery;
        services.clock = std::make_shared<MonotonicClock>();
        return services;
    }
    std::shared_ptr<MockRecorder> recorder() { return std::dynamic_pointer_cast<MockRecorder>(harness.env().recorder()); }
    // The panel can run a computer sound capture beside the microphone's, so the request is
    // checked as well as the running state. Stopped captures may still be in the list and are
    // skipped; with no match the result is null.
    std::shared_ptr<FakeAudioSystem::Capture> microphoneCapture() {
        for (const auto& capture : audio->captures())
            if (capture->isRunning() && capture->request().microphone) return capture;
        return nullptr;
    }
    /// Whether the running microphone capture is `name`'s, read once: the engine's thread may
    /// replace it between two looks.
    bool capturesMicrophone(const std::string& name) {
        const auto capture = microphoneCapture();
        return capture && capture->microphoneName() == name;
    }
    // The number is raised before use, so the first notification carries 1001 and each later one
    // is higher than the last. Notifications sent from a test therefore keep their order.
    void phase(RecordingPhase phase) { AppModelProbe::notifyPhase(harness.model(), phase, ++sequence); }
    /// Runs everything asked of the testers so far: the UI thread's events, then the work they
    /// handed the engine and the level delivery, then what that handed back.
    void drain() {
        settleUntilNothingPending();
        // An empty task is enough: the queue runs its tasks in order, so once this one is done,
        // those queued before it are too.
        engine->sync([] {});
        delivery->sync([] {});
        settleUntilNothingPending();
    }

    ModelHarness harness;
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    std::shared_ptr<SerialQueue> engine = ThreadQueue::make("test-engine");
    std::shared_ptr<SerialQueue> delivery = ThreadQueue::make("test-levels");
    std::uint64_t sequence = 1000;
};

TEST_F(AudioSetupTest, TestersRunOnlyWhileShownActiveAndNotRecording) {
    // Shown inside a window that is already up, so that showing it activates nothing.
    QWidget window;
    window.resize(520, 600);
    window.show();
    drain();
    // The window is the parent and deletes the panel, hence the plain new without a delete.
    auto& panel = *new AudioTestPanel(harness.model(), services(), &window);
    setApplicationActive(false);
    panel.resize(520, 600);
    panel.show();
    // Without the drain, the zero below could merely mean that the start had not got through the
    // queues yet.
    drain();
    EXPECT_EQ(audio->runningCaptureCount(), 0);  // opened in the background: nothing starts

    setApplicationActive(true);
    // Two captures: one for the microphone and one for the computer's sound.
    QTRY_COMPARE_WITH_TIMEOUT(audio->runningCaptureCount(), 2, hangGuardMs);
    EXPECT_EQ(microphoneCapture()->microphoneName(), "mock-mic-builtin");
    ASSERT_TRUE(microphoneCapture()->deliverConstant(480, 0.05f, 0.0f));
    auto* meter = findVisible<LevelMeter>(panel, "audioTestMicrophoneMeter");
    // The constant 0.05 has to appear as 0.6, so the meter shows a scaled level and not the raw
    // sample. The tolerance absorbs rounding, as 0.05f has no exact binary form.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(meter->level() - 0.6) < 1e-6, hangGuardMs);

    setApplicationActive(false);  // another program comes to the front
    QTRY_COMPARE_WITH_TIMEOUT(audio->runningCaptureCount(), 0, hangGuardMs);
    // Not awaited: once the captures are gone the meter must already be at zero, not frozen at its
    // last level.
    EXPECT_EQ(meter->level(), 0.0);
    setApplicationActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(audio->runningCaptureCount(), 2, hangGuardMs);

    // The application is active again at this point, so hiding the panel is the sole reason for
    // the captures to stop.
    panel.hide();
    QTRY_COMPARE_WITH_TIMEOUT(audio->runningCaptureCount(), 0, hangGuardMs);
}

TEST_F(AudioSetupTest, DeviceChangesGoToTheRecordingWhileItCapturesOrPauses) {
    setApplicationActive(true);
    AudioTestPanel panel(harness.model(), services());
    panel.resize(520, 600);
    panel.show();
    QTRY_COMPARE_WITH_TIMEOUT(audio->runningCaptureCount(), 2, hangGuardMs);

    // A capture begins: the testers stop, the cards show the recording's own levels.
    phase(RecordingPhase::recording);
    QTRY_COMPARE_WITH_TIMEOUT(audio->runningCaptureCount(), 0, hangGuardMs);
    EXPECT_EQ(findVisible<KavrelLabel>(panel, "audioTestMicrophoneHint")->text(), copy("mac.audiotest_live_level"));
    // The microphone's level comes first, the computer's second. They reach the meters unscaled,
    // unlike the tester's samples, and 0.5 and 0.25 are exact in binary, so plain equality works.
    harness.model().levels().apply(0.5, 0.25);
    EXPECT_EQ(findVisible<LevelMeter>(panel, "audioTestMicrophoneMeter")->level(), 0.5);
    EXPECT_EQ(findVisible<LevelMeter>(panel, "audioTestSystemMeter")->level(), 0.25);

    auto* microphones = findVisible<QComboBox>(panel, "audioTestMicrophonePicker");
    ASSERT_EQ(microphones->count(), 2);
    // Emitted by hand because QComboBox sends activated for a user's pick, not when code sets the
    // current index.
    microphones->activated(microphones->findData(QStringLiteral("mock-mic-airpods")));
    QTRY_COMPARE_WITH_TIMEOUT(recorder()->currentMicrophoneId(), std::string("mock-mic-airpods"), hangGuardMs);
    // The recorder has already switched; finishing the remaining work shows that the pick did not
    // also start a tester beside the recording.
    ASSERT_TRUE(harness.finishWork());
    drain();
    EXPECT_EQ(audio->runningCaptureCount(), 0);

    // Paused, the recording still switches, and the panel listens to the new microphone.
    phase(RecordingPhase::pausedUser);
    EXPECT_EQ(findVisible<KavrelLabel>(panel, "audioTestMicrophoneHint")->text(), copy("mac.audiotest_mic_hint"));
    // Set on the model this time, not through the picker, so the panel must also follow changes
    // made elsewhere.
    harness.model().setSelectedMicrophoneId("mock-mic-builtin");
    QTRY_COMPARE_WITH_TIMEOUT(recorder()->currentMicrophoneId(), std::string("mock-mic-builtin"), hangGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(capturesMicrophone("mock-mic-builtin"), hangGuardMs);

    // Idle, an output change makes that output the default one.
    phase(RecordingPhase::idle);
    harness.model().setSelectedOutputId("mock-out-airpods");
    QTRY_COMPARE_WITH_TIMEOUT(recorder()->currentOutputId(), std::string("mock-out-airpods"), hangGuardMs);
}

TEST_F(AudioSetupTest, AMicrophoneChosenWhileTheRecordingIsHeldIsTheOneItResumesOn) {
    setApplicationActive(true);
    AudioTestPanel panel(harness.model(), services());
    panel.resize(520, 600);
    panel.show();
    phase(RecordingPhase::recording);
    // toRecording says whether the recorder must take over the choice. The panel's own tester
    // follows it in all four phases.
    struct Case {
        RecordingPhase phase;
        bool toRecording;
    };
    // Idle comes last, after the held phases have made the recorder follow the model. Its
    // unchanged id is then a real difference from the new choice.
    const Case cases[] = {
        {RecordingPhase::pausedUser, true},
        {RecordingPhase::interruptedSystem, true},
        {RecordingPhase::resumeFailed, true},
        {RecordingPhase::idle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.phase)));
        phase(c.phase);
        const std::string before = recorder()->currentMicrophoneId();
        // Picks the other microphone so that each pass makes a change. Starting from the built-in
        // one, the held phases move the recorder to airpods, built-in and airpods; idle then
        // chooses built-in while the recorder stays on airpods.
        const std::string chosen = before == "mock-mic-airpods" ? "mock-mic-builtin" : "mock-mic-airpods";
        harness.model().setSelectedMicrophoneId(chosen);
        // Not capturing, the panel listens to the chosen microphone itself either way.
        QTRY_VERIFY_WITH_TIMEOUT(capturesMicrophone(chosen), hangGuardMs);
        if (c.toRecording) {
            QTRY_COMPARE_WITH_TIMEOUT(recorder()->currentMicrophoneId(), chosen, hangGuardMs);
        } else {
            // Waiting for an unchanged value would succeed at once and prove nothing, so the
            // queues are emptied before the comparison.
            drain();
            EXPECT_EQ(recorder()->currentMicrophoneId(), before);
        }
    }
}

TEST_F(AudioSetupTest, TheToneButtonWaitsForItsToneAndTheSystemCardFollowsThePermission) {
    setApplicationActive(true);
    // Set before the panel is built, so the computer sound card starts out in its refused state.
    harness.model().setSystemAudioPermission(PermissionState::denied);
    AudioTestPanel panel(harness.model(), services());
    panel.resize(520, 600);
    panel.show();

    auto* tone = findVisible<KavrelButton>(panel, "audioTestToneButton");
    QTest::mouseClick(tone, Qt::LeftButton);
    // Both checks follow the click directly: the button must lock at once, so that a second click
    // cannot start another tone. It unlocks by itself when the tone ends.
    EXPECT_EQ(tone->text(), copy("mac.audiotest_playing"));
    EXPECT_FALSE(tone->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(tone->isEnabled(), hangGuardMs);
    EXPECT_EQ(tone->text(), copy("mac.audiotest_play"));
    // Counted after the tone has ended, so one click has led to exactly one playback.
    EXPECT_EQ(audio->playbacks().size(), 1u);

    EXPECT_EQ(findVisible<KavrelLabel>(panel, "audioTestSystemHint")->text(), copy("mac.audiotest_no_system"));
    EXPECT_EQ(findVisible<QWidget>(panel, "audioTestSystemActive"), nullptr);
    QTest::mouseClick(findVisible<KavrelButton>(panel, "audioTestEnableSystem"), Qt::LeftButton);
    // Enabling goes through a permission request, so the card is awaited instead of being read
    // right after the click.
    QTRY_VERIFY_WITH_TIMEOUT(findVisible<QWidget>(panel, "audioTestSystemActive") != nullptr, hangGuardMs);
    EXPECT_EQ(findVisible<KavrelLabel>(panel, "audioTestSystemHint")->text(), copy("mac.audiotest_play_hint"));
}

TEST_F(AudioSetupTest, TheOnboardingStepGoesOnToTheQuestionnaireOnlyWhenItIsPending) {
    setApplicationActive(true);
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending);
        // The pending flag is stored under the key that userKey builds, the done flag below under
        // its plain name.
        harness.defaults().setBool(pending, *harness.model().userKey("kavrel_questionnaire_pending"));
        // The first pass sets this to true, so without the reset the second would pass its last
        // check on a leftover value.
        harness.defaults().setBool(false, "kavrel_audio_setup_done");
        // The first pass moved the model on to the questionnaire, so the second has to be put back
        // on the audio step.
        harness.model().setOnboardingStep(OnboardingStep::audioTest());
        AudioTestOnboardingView view(harness.model(), services());
        view.resize(980, 860);
        view.show();
        auto* next = findVisible<KavrelButton>(view, "audioTestContinue");
        EXPECT_EQ(next->text(), copy(pending ? "onboarding.referral.cta" : "mac.ready_cta"));
        if (pending) renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("audio-test"));
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(harness.model().onboardingStep().kind,
                  pending ? OnboardingStep::Kind::referral : OnboardingStep::Kind::welcome);
        EXPECT_EQ(harness.defaults().boolForKey("kavrel_audio_setup_done"), std::optional<bool>(true));
    }
    // The loop's last pass left the model at the welcome step, so reaching the permissions step
    // below must come from the Back button.
    AudioTestOnboardingView view(harness.model(), services());
    view.show();
    QTest::mouseClick(findVisible<QAbstractButton>(view, "audioTestBack"), Qt::LeftButton);
    EXPECT_EQ(harness.model().onboardingStep().kind, OnboardingStep::Kind::permissions);
}

TEST(PermissionsStep, RowsAndButtonsFollowTheThreeStates) {
    using P = PermissionState;
    struct Case {
        const char* name;
        P mic, system, capture;
        bool micRequest, systemRequest, captureRow, captureRequest, canContinue, micOnly;
    };
    // In "nothing asked yet" the microphone comes first: its request alone is enabled, and the
    // call sound row is visible with its button locked. In "computer sound refused" one may ask
    // again, continue, or choose microphone only. An undecided call sound, as in the last row,
    // does not hold back Continue.
    const Case cases[] = {
        {"all available", P::granted, P::granted, P::granted, false, false, false, false, true, false},
        {"nothing asked yet", P::notDetermined, P::notDetermined, P::notDetermined, true, false, true, false, false, false},
        {"computer sound refused", P::granted, P::denied, P::granted, false, true, false, false, true, true},
        {"call sound still open", P::granted, P::granted, P::notDetermined, false, false, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row keeps one row's permissions from leaking into the next.
        ModelHarness harness;
        harness.model().setMicPermission(c.mic);
        harness.model().setSystemAudioPermission(c.system);
        harness.model().setAudioCapturePermission(c.capture);
        PermissionsOnboardingView view(harness.model());
        view.resize(980, 700);
        view.show();
        // Gives false both for a missing button and for a disabled one. Where the difference
        // matters, as with the call sound row, presence is checked separately.
        const auto enabled = [&](const char* name) {
            auto* button = findVisible<KavrelButton>(view, name);
            return button && button->isEnabled();
        };
        EXPECT_EQ(findVisible<QWidget>(view, "permissionMicrophoneGranted") != nullptr, c.mic == P::granted);
        EXPECT_EQ(enabled("permissionMicrophoneRequest"), c.micRequest);
        EXPECT_EQ(enabled("permissionSystemAudioRequest"), c.systemRequest);
        EXPECT_EQ(findVisible<QWidget>(view, "permissionAudioCapture") != nullptr, c.captureRow);
        EXPECT_EQ(enabled("permissionAudioCaptureRequest"), c.captureRequest);
        EXPECT_EQ(enabled("permissionsContinue"), c.canContinue);
        EXPECT_EQ(findVisible<QWidget>(view, "permissionsMicOnly") != nullptr, c.micOnly);
        if (std::string(c.name) == "nothing asked yet") {
            renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("permissions"));
        }
    }
}

TEST(PermissionsStep, AskingUpdatesTheRowsAndMicrophoneOnlyTurnsComputerSoundOff) {
    // The last argument sets how the requests will be answered: microphone granted, computer sound
    // denied. The model is then put back to undecided, so the answers arrive through the buttons.
    ModelHarness harness({}, std::nullopt, {PermissionState::granted, PermissionState::denied});
    harness.model().setMicPermission(PermissionState::notDetermined);
    harness.model().setSystemAudioPermission(PermissionState::notDetermined);
    harness.model().setOnboardingStep(OnboardingStep::permissions());
    PermissionsOnboardingView view(harness.model());
    view.resize(980, 700);
    view.show();

    // The microphone has to be granted first: with nothing asked yet the computer sound button is
    // disabled, and a disabled button ignores clicks.
    QTest::mouseClick(findVisible<KavrelButton>(view, "permissionMicrophoneRequest"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(findVisible<QWidget>(view, "permissionMicrophoneGranted") != nullptr, hangGuardMs);
    QTest::mouseClick(findVisible<KavrelButton>(view, "permissionSystemAudioRequest"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(harness.model().systemAudioPermission(), PermissionState::denied, hangGuardMs);
    // The model changes first and the view follows, so the button is awaited separately before it
    // is rendered and clicked.
    QTRY_VERIFY_WITH_TIMEOUT(findVisible<KavrelButton>(view, "permissionsMicOnly") != nullptr, hangGuardMs);
    renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("permissions-mic-only"));

    QTest::mouseClick(findVisible<KavrelButton>(view, "permissionsMicOnly"), Qt::LeftButton);
    // Choosing microphone only must both switch computer sound off and move on to the audio test.
    // Neither waits for a service, so both are read right after the click.
    EXPECT_EQ(harness.model().systemAudioMode(), SystemAudioMode::off);
    EXPECT_EQ(harness.model().onboardingStep().kind, OnboardingStep::Kind::audioTest);
}

}  // namespace
}  // namespace kavrel::test
