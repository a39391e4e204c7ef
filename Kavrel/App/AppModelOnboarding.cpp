/*
 * Moves the user through onboarding by storing flags and picking the next step. Finishing sign-in
 * leads to permissions or welcome, finished audio setup to referral or welcome, and the referral
 * answer to fit, then ready. Flags named through userKey belong to one account; the audio setup
 * flag and the output language carry no user suffix.
 */
#include "Kavrel/App/AppEnvironment.hpp"
#include "Kavrel/App/AppModel.hpp"
#include "KavrelCore/Auth/AuthService.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Support/UserIdStorageName.hpp"

namespace kavrel {

std::optional<std::string> AppModel::userKey(std::string_view base) const {
    const auto session = currentSession();
    if (!session) return std::nullopt;
    return std::string(base) + ":" + userIdStorageName(session->user.id);
}

// Signed out, the bare name is read without a user suffix; a flag never written counts as false.
bool AppModel::hasRecordedBefore() const {
    const auto key = userKey("kavrel_has_recorded");
    return defaults().boolForKey(key ? std::string_view(*key) : std::string_view("kavrel_has_recorded")).value_or(false);
}

void AppModel::completeReferralStep(std::optional<ReferralOption> option, std::function<void()> done) {
    assertUiThread();
    const auto session = currentSession();
    if (!option || !session) {
        setOnboardingStep(OnboardingStep::fit());
        if (done) done();
        return;
    }
    // Value and token are copied on the UI thread, so the worker need not read the session. The
    // result is dropped: a refused update still leads to the fit step, set back on the UI thread.
    runInBackground(
        [this, value = std::string(rawValue(*option)), token = session->accessToken] {
            (void)env_.authService()->updateUserMetadata({{"referral_source", value}}, token);
            onUiThread([this] { setOnboardingStep(OnboardingStep::fit()); });
        },
        std::move(done));
}

void AppModel::completeFitStep(std::optional<FitOption> option, std::function<void()> done) {
    assertUiThread();
    const auto session = currentSession();
    if (!option || !session) {
        setOnboardingStep(OnboardingStep::ready());
        if (done) done();
        return;
    }
    runInBackground(
        [this, value = std::string(rawValue(*option)), token = session->accessToken] {
            (void)env_.authService()->updateUserMetadata({{"work_profile", value}}, token);
            onUiThread([this] { setOnboardingStep(OnboardingStep::ready()); });
        },
        std::move(done));
}

void AppModel::finishPostAuthOnboarding() {
    assertUiThread();
    auto& store = defaults();
    if (auto key = userKey("kavrel_onboarding_seen")) store.setBool(true, *key);
    if (auto key = userKey("kavrel_questionnaire_pending")) store.setBool(false, *key);
    // Dutch is only the default: a language already stored stays.
    if (!store.stringForKey("kavrel_output_language")) store.setString("nl", "kavrel_output_language");
    const bool setupDone = store.boolForKey("kavrel_audio_setup_done").value_or(false);
    const bool missing = micPermission_ != PermissionState::granted || systemAudioPermission_ != PermissionState::granted;
    // With setup not done, microphone granted and system audio not, missing is true and
    // permissions comes next; once setup is done, welcome follows even then.
    setOnboardingStep(!setupDone && missing ? OnboardingStep::permissions() : OnboardingStep::welcome());
}

void AppModel::completeAudioSetup() {
    assertUiThread();
    defaults().setBool(true, "kavrel_audio_setup_done");
    const auto key = userKey("kavrel_questionnaire_pending");
    // Without a session there is no key, so the questionnaire is skipped.
    const bool pending = key && defaults().boolForKey(*key).value_or(false);
    setOnboardingStep(pending ? OnboardingStep::referral() : OnboardingStep::welcome());
}

}  // namespace kavrel
