/*
 * Moves the user through onboarding and records progress in the key-value store, partly per user
 * and partly for the whole application. Finished audio setup leads to the referral question if the
 * questionnaire is pending, otherwise to the welcome step. The referral answer leads to the fit
 * question and that one to the ready step, with each answer stored as user metadata in the
 * background.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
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

bool AppModel::hasRecordedBefore() const {
    const auto key = userKey("kavrel_has_recorded");
    // Without a session there is no per-user key, so the app-wide record is read instead.
    return defaults().boolForKey(key ? std::string_view(*key) : std::string_view("kavrel_has_recorded")).value_or(false);
}

void AppModel::completeReferralStep(std::optional<ReferralOption> option, std::function<void()> done) {
    completeQuestion("referral_source", option ? std::optional<std::string>(rawValue(*option)) : std::nullopt,
                     OnboardingStep::fit(), std::move(done));
}

void AppModel::completeFitStep(std::optional<FitOption> option, std::function<void()> done) {
    completeQuestion("work_profile", option ? std::optional<std::string>(rawValue(*option)) : std::nullopt,
                     OnboardingStep::ready(), std::move(done));
}

void AppModel::completeQuestion(const char* metadataKey, std::optional<std::string> value, OnboardingStep next,
                                std::function<void()> done) {
    assertUiThread();
    const auto session = currentSession();
    // A skipped question or a missing session has nothing to store, so the step changes and the
    // callback runs at once, before this call returns.
    if (!value || !session) {
        setOnboardingStep(next);
        if (done) done();
        return;
    }
    // Back or skip while the answer is stored has moved on already: that choice stands.
    const std::uint64_t askedAt = onboardingStepRevision_;
    runInBackground(
        [this, metadataKey, value = std::move(*value), token = session->accessToken, next, askedAt] {
            (void)env_.authService()->updateUserMetadata({{metadataKey, value}}, token);
            // The result of the update is dropped, so a failed store does not hold the user on the
            // question.
            onUiThread([this, next, askedAt] {
                if (onboardingStepRevision_ == askedAt) setOnboardingStep(next);
            });
        },
        std::move(done));
}

std::optional<OnboardingStep> AppModel::pendingAudioSetupStep() const {
    // This flag carries no user id: once audio setup is done, other users of the same store skip
    // it too.
    if (defaults().boolForKey("kavrel_audio_setup_done").value_or(false)) return std::nullopt;
    const bool allGranted = micPermission_ == PermissionState::granted &&
                            systemAudioPermission_ == PermissionState::granted &&
                            audioCapturePermission_ == PermissionState::granted;
    // One permission short of granted, such as microphone and system audio granted but capture
    // not, still leads to the permissions step; with all three, just the audio test is left.
    return allGranted ? OnboardingStep::audioTest() : OnboardingStep::permissions();
}

void AppModel::finishPostAuthOnboarding() {
    assertUiThread();
    auto& store = defaults();
    if (auto key = userKey("kavrel_onboarding_seen")) store.setBool(true, *key);
    // Cleared together with marking onboarding as seen, so that completeAudioSetup goes to the
    // welcome step instead of the questions.
    if (auto key = userKey("kavrel_questionnaire_pending")) store.setBool(false, *key);
    // Fills in a language only where none is stored, so an earlier choice survives.
    if (!store.stringForKey("kavrel_output_language")) store.setString("nl", "kavrel_output_language");
    setOnboardingStep(pendingAudioSetupStep().value_or(OnboardingStep::welcome()));
}

void AppModel::completeAudioSetup() {
    assertUiThread();
    defaults().setBool(true, "kavrel_audio_setup_done");
    // Without a session there is no key, which counts as no pending questionnaire.
    const auto key = userKey("kavrel_questionnaire_pending");
    const bool pending = key && defaults().boolForKey(*key).value_or(false);
    setOnboardingStep(pending ? OnboardingStep::referral() : OnboardingStep::welcome());
}

}  // namespace kavrel
