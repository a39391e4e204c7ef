/*
 * Plays one scripted run from start to end on a worker task, where the sleeps and the blocking
 * sign-in and recording calls do not hold up the UI thread. The script value picks a branch:
 * onboarding values set a step and stop, and what is left walks the recording flow, returning as
 * soon as the named screen is reached. Model state is read and set through `onUiThread`, while the
 * recording steps go straight to the coordinator.
 */
#include "Kavrel/Model/DemoScript.hpp"

#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

namespace kavrel {

void DemoScript::start(AppModel& model, std::string value) {
    // The script moves into the task, which then owns it; the model is held by reference and has
    // to outlive the run.
    model.tasks_.start([script = DemoScript(model, std::move(value))]() mutable { script.run(); });
}

void DemoScript::wait(double seconds) {
    // A cancelled wait ends early; the script goes on.
    (void)model_.env().clock()->sleep(seconds);
}

void DemoScript::signIn() {
    const auto settings = MockBackendSettings::fromEnvironment(
        [this](const std::string& name) { return model_.env().environmentValue(name); });
    (void)model_.signInWithPasswordBlocking(MockAuthService::demoEmail, settings.demoPassword);
}

template <typename Phase>
void DemoScript::waitForPhase(Phase phase, int attempts) {
    // With 40 attempts the wait lasts at most 20 s, with 30 at most 15 s. The caller is not told
    // whether the phase came or the time ran out, and goes on either way.
    for (int i = 0; i < attempts; ++i) {
        auto current = model_.onUiThread([this] { return model_.phase(); });
        if (!current || *current == phase) return;
        wait(0.5);
    }
}

void DemoScript::run() {
    wait(2);
    if (value_ == "welcome" || value_ == "emaillogin" || value_ == "emailsignup") {
        model_.onUiThread([this] { model_.signOut(); });
        if (value_ == "welcome") return;
        // Gives the sign-out time to take effect before the step is set on top of it.
        wait(0.5);
        const auto step = value_ == "emaillogin" ? OnboardingStep::emailLogin() : OnboardingStep::emailSignup();
        model_.onUiThread([this, step] { model_.setOnboardingStep(step); });
        return;
    }
    if (value_ == "referral" || value_ == "fit" || value_ == "ready") {
        signIn();
        wait(1);
        const auto step = value_ == "referral" ? OnboardingStep::referral()
                          : value_ == "fit"    ? OnboardingStep::fit()
                                               : OnboardingStep::ready();
        model_.onUiThread([this, step] { model_.setOnboardingStep(step); });
        return;
    }
    if (value_ == "login") {
        signIn();
        return;
    }
    // A value that matches none of the names above also ends up here.
    runRecordingPath();
}

void DemoScript::runRecordingPath() {
    auto& env = model_.env();
    const auto& coordinator = env.coordinator();

    // R1, R2.
    auto signedIn = model_.onUiThread([this] { return model_.isSignedIn(); });
    // No answer from the UI thread is not the same as "not signed in": the script stops instead of
    // signing in.
    if (!signedIn) return;
    if (!*signedIn) {
        signIn();
        wait(0.7);
    }
    const auto session = env.sessionManager()->session();
    if (env.environmentValue("KAVREL_DEMO_EDUCATION") == std::optional<std::string>("reset") && session) {
        model_.onUiThread([this] {
            // A name for which the model gives no key is skipped.
            for (const char* name : {"first-recording", "processing-status", "report-settings"})
                if (auto key = model_.educationKey(name)) model_.defaults().setString("pending", *key);
            model_.refreshDashboardEducation();
        });
    }
    if (value_ == "coach") return;

    // R4 to R7.
    model_.startRecordingBlocking();
    // Each early return leaves the flow standing at the named screen, with nothing undone.
    if (value_ == "record") return;
    if (value_ == "paused") {
        wait(2);
        coordinator->pauseRecording();
        return;
    }
    wait(3);
    coordinator->stopTapped();
    if (value_ == "stopconfirm") return;
    wait(1);
    coordinator->stopConfirmed();
    if (value_ == "speakers") return;

    // R8 to R10.
    waitForPhase(RecordingPhase::speakerReview, 40);
    wait(1);
    coordinator->confirmSpeakers();
    if (value_ == "share") return;
    wait(1.5);
    (void)coordinator->submitShare(true);
    // Values without a stop of their own, such as "success", end here once the share is submitted;
    // only "statuskaart" goes on to dismiss the result.
    if (value_ != "statuskaart") return;

    // R11, R12.
    waitForPhase(RecordingPhase::success, 30);
    wait(1.5);
    coordinator->dismissToIdle();
    model_.onUiThread([this] { model_.setMeetingName(""); });
}

}  // namespace kavrel
