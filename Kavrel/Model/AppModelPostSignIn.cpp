#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "KavrelCore/Account/ProfileService.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Contacts/RecentsStore.hpp"
#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/SupportContact.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Tips/TipsService.hpp"
#include "KavrelCore/Updates/UpdateService.hpp"
#include "Platform/Audio/ThreadQueue.hpp"

namespace kavrel {

bool AppModel::stillSignedIn(const std::string& userId, std::uint64_t epoch) const {
    if (signOutEpochShared_->load() != epoch) return false;
    auto session = currentSession();
    return session && session->user.id == userId;
}

void AppModel::postSignIn(AuthSession session, bool isColdStart, std::function<void()> done) {
    assertUiThread();
    runInBackground([this, session = std::move(session), isColdStart] { postSignInBlocking(session, isColdStart); },
                    std::move(done));
}

void AppModel::postSignInBlocking(const AuthSession& session, bool /*isColdStart*/) {
    const AuthUser user = session.user;
    const std::uint64_t epoch = signOutEpochShared_->load();
    // After every wait: a user who signed out meanwhile gets nothing restored.
    auto signedIn = [&] { return stillSignedIn(user.id, epoch); };
    // The coordinator hears of the sign-in first.
    sessionQueue_->sync([] {});
    if (!signedIn()) return;
    // Writes happen on the UI thread, and only while the user is still signed in there.
    auto publish = [&](auto change) {
        auto applied = onUiThread([&] {
            if (!signedIn()) return false;
            change();
            return true;
        });
        return applied && *applied;
    };

    // 1. Another user than last time: the previous user's recent names go, tips come back on.
    auto& store = defaults();
    const auto lastUser = store.stringForKey("kavrel_last_user_id");
    if (!lastUser || *lastUser != user.id) {
        env_.recentsStore()->clear();
        env_.tipsService()->setTipsEnabled(true);
        publish([this] { setTipsEnabledField(true); });
        store.setString(user.id, "kavrel_last_user_id");
    }

    // 2. Permissions, each published as soon as it is known.
    auto& recorder = *env_.recorder();
    const PermissionState mic = recorder.checkMicrophonePermission();
    if (!publish([this, mic] { setMicPermission(mic); })) return;
    const PermissionState systemAudio = recorder.checkSystemAudioPermission();
    if (!publish([this, systemAudio] { setSystemAudioPermission(systemAudio); })) return;
    const PermissionState capture = recorder.checkAudioCapturePermission();

    // 3. The next onboarding step.
    const bool stepChosen = publish([this, capture] {
        setAudioCapturePermission(capture);
        if (const auto audioStep = pendingAudioSetupStep()) {
            setOnboardingStep(*audioStep);
            return;
        }
        const auto pendingKey = userKey("kavrel_questionnaire_pending");
        const auto seenKey = userKey("kavrel_onboarding_seen");
        const bool pending = pendingKey && defaults().boolForKey(*pendingKey).value_or(false);
        const bool seen = seenKey && defaults().boolForKey(*seenKey).value_or(false);
        if (pending && !seen) setOnboardingStep(OnboardingStep::referral());
    });
    if (!stepChosen) return;

    // 4. Devices.
    refreshDevicesBlocking();
    if (!signedIn()) return;

    // 5. Profile.
    std::optional<UserProfile> profile;
    if (const auto& service = env_.profileService()) {
        if (auto loaded = service->loadProfile()) profile = *loaded;
    }
    // The profiles table knows nothing of sign-in methods: the session's identities do.
    if (profile && profile->identityProviders.empty()) profile->identityProviders = user.identityProviders;
    if (!publish([this, profile] { setProfile(profile); })) return;

    // 6. Updates.
    const UpdateStatus status = env_.updateService()->checkForUpdates();
    if (!publish([this, status] { setUpdateStatus(status); })) return;
    auto notes = env_.updateService()->unseenReleaseNotes();
    if (!publish([this, &notes] { setUnseenNotes(std::move(notes)); })) return;

    // 7. Tips.
    loadTipsBlocking(signedIn);
    if (!signedIn()) return;

    // 8. An unfinished recording of this user; a blank name falls back to the address.
    auto name = onUiThread([this] { return profile_ ? profile_->fullName : std::nullopt; });
    if (!name) return;
    const std::string userName = (*name && !UnicodeText::trimmed(**name).empty()) ? **name : user.email;
    if (!signedIn()) return;
    const auto recovery = env_.coordinator()->recoverIfNeeded(user, userName);
    // A recording that cannot be finished is never left without a word.
    using Decision = RecordingCoordinator::RecoveryDecision;
    // A refused recording stays on the dashboard, where the user can discard it; the
    // notification comes once, at the first refusal.
    const bool refused = recovery.kind == Decision::Kind::refusedChunksLost;
    auto kept = env_.coordinator()->keptRecordings(user);
    if (!publish([this, &kept] { setUnrecoveredRecordings(std::move(kept)); })) return;
    if (recovery.kind != Decision::Kind::discardedEmpty && !refused) return;
    publish([this, recovery] {
        if (!desktop_.notify) return;
        auto& copy = KavrelCopy::shared();
        if (recovery.kind == Decision::Kind::discardedEmpty) {
            desktop_.notify(copy.text("mac.notify_recovery_empty_title").toStdString(),
                            copy.text("mac.notify_recovery_empty_body").toStdString(), randomUUID());
            return;
        }
        if (recovery.alreadyTold) return;
        const QString support = QString::fromUtf8(SupportContact::email.data(), qsizetype(SupportContact::email.size()));
        QString body;
        switch (recovery.refusal) {
            case Decision::Refusal::listDoesNotFit:
                body = copy.text("mac.notify_recovery_lost_mismatch", {{u"support", support}});
                break;
            case Decision::Refusal::folderRefused:
                body = copy.text("mac.notify_recovery_folder_refused");
                break;
            case Decision::Refusal::serverUnreachable:
            case Decision::Refusal::none:
                body = copy.text("mac.notify_recovery_lost_unreachable");
                break;
        }
        desktop_.notify(copy.text("mac.notify_recovery_lost_title").toStdString(), body.toStdString(), randomUUID());
    });
}

void AppModel::discardRecording(const std::string& recordingId) {
    assertUiThread();
    auto discarded = std::make_shared<bool>(false);
    runInBackground(
        [coordinator = env_.coordinator(), recordingId, discarded] {
            *discarded = coordinator->discardRecording(recordingId);
        },
        [this, recordingId, discarded] {
            // A recording that is under way meanwhile keeps its notice for later.
            if (!*discarded) return;
            auto left = unrecoveredRecordings_;
            std::erase_if(left, [&](const KeptRecording& kept) { return kept.recordingId == recordingId; });
            setUnrecoveredRecordings(std::move(left));
        });
}

}  // namespace kavrel
