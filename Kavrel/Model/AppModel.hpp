#pragma once

#include "Kavrel/Model/AppModelDesktop.hpp"
#include "Kavrel/Model/AudioLevelsModel.hpp"
#include "Kavrel/Model/BackgroundTasks.hpp"
#include "Kavrel/Model/LevelThrottle.hpp"
#include "Kavrel/Model/MainThread.hpp"
#include "Kavrel/Model/OnboardingStep.hpp"
#include "Kavrel/Model/SettingsSection.hpp"
#include "Kavrel/Model/SidebarSection.hpp"
#include "KavrelCore/Account/UserProfile.hpp"
#include "KavrelCore/Auth/AuthFailure.hpp"
#include "KavrelCore/Auth/AuthSession.hpp"
#include "KavrelCore/Auth/FitOption.hpp"
#include "KavrelCore/Auth/OAuthOutcome.hpp"
#include "KavrelCore/Auth/ReferralOption.hpp"
#include "KavrelCore/Recording/AudioDevice.hpp"
#include "KavrelCore/Recording/DashboardActivityItem.hpp"
#include "KavrelCore/Recording/KeptRecording.hpp"
#include "KavrelCore/Recording/PermissionState.hpp"
#include "KavrelCore/Recording/ProcessingLine.hpp"
#include "KavrelCore/Recording/RecordingPhase.hpp"
#include "KavrelCore/Recording/RecordingTimerAnchor.hpp"
#include "KavrelCore/Recording/RecordingWarnings.hpp"
#include "KavrelCore/Recording/StartBlocker.hpp"
#include "KavrelCore/Recording/SuccessSummary.hpp"
#include "KavrelCore/Recording/SystemAudioMode.hpp"
#include "KavrelCore/Support/Task.hpp"
#include "KavrelCore/Tips/DashboardTip.hpp"
#include "KavrelCore/Updates/ReleaseNote.hpp"
#include "KavrelCore/Updates/UpdateStatus.hpp"

#include <QObject>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

namespace test {
struct AppModelProbe;
}

class AppEnvironment;
class DemoPanels;
class KeyValueStore;
class ProfileService;
class RecordingCoordinator;
class ThreadQueue;

/// The one object of the user interface that every screen reads and calls. It mirrors the
/// recording coordinator, the session and the services into fields with a change signal each,
/// and turns the user's actions into calls on worker threads.
///
/// Lives on the UI thread; every getter, setter and operation belongs there, and every field
/// changes only there. Operations that wait for the network or the recorder return at once and
/// report their end through the optional `done` callback, called on the UI thread (and not at
/// all when the model is gone first). Their `...Blocking` forms are for worker threads (the
/// demonstration script), never for the UI thread.
class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(int speakerRevision READ speakerRevision WRITE setSpeakerRevision NOTIFY speakerRevisionChanged)
    Q_PROPERTY(bool isMappingInFlight READ isMappingInFlight NOTIFY isMappingInFlightChanged)
    Q_PROPERTY(bool tipsEnabled READ tipsEnabled NOTIFY tipsEnabledChanged)
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool indicatorCollapsed READ indicatorCollapsed WRITE setIndicatorCollapsed NOTIFY indicatorCollapsedChanged)
    Q_PROPERTY(bool educationFirstRecordingPending READ educationFirstRecordingPending NOTIFY educationChanged)
    Q_PROPERTY(bool educationProcessingStatusPending READ educationProcessingStatusPending NOTIFY educationChanged)
    Q_PROPERTY(bool educationReportSettingsPending READ educationReportSettingsPending NOTIFY educationChanged)

public:
    /// `desktop` holds the desktop services the model drives (panels, detection, notices,
    /// network and wake sources); tests give fakes.
    AppModel(AppEnvironment& env, AppModelDesktop desktop, QObject* parent = nullptr);
    ~AppModel() override;

    AppEnvironment& env() const { return env_; }
    AudioLevelsModel& levels() { return *levels_; }

    // MARK: published state (read on the UI thread; each has a change signal below)

    bool isSignedIn() const { return isSignedIn_; }
    const OnboardingStep& onboardingStep() const { return onboardingStep_; }
    const std::optional<UserProfile>& profile() const { return profile_; }
    RecordingPhase phase() const { return phase_; }
    const std::optional<RecordingTimerAnchor>& timerAnchor() const { return timerAnchor_; }
    const RecordingWarnings& warnings() const { return warnings_; }
    ProcessingLine processingLine() const { return processingLine_; }
    const std::optional<StartBlocker>& startBlocker() const { return startBlocker_; }
    int speakerRevision() const { return speakerRevision_; }
    bool isMappingInFlight() const { return isMappingInFlight_; }
    const std::optional<SuccessSummary>& successSummary() const { return successSummary_; }
    const std::vector<std::int64_t>& missingChunks() const { return missingChunks_; }
    /// The stopped recording waits for a new sign-in to be finalised (the coordinator's view).
    bool finalizeAwaitsSignIn() const { return finalizeAwaitsSignIn_; }
    /// The finalise failed because whether an earlier one reached the backend could not be read,
    /// often enough that the user may send it regardless (the coordinator's view).
    bool finalizeMaySendAnyway() const { return finalizeMaySendAnyway_; }
    /// On the error card of a failed finalise: the recording it failed for.
    const std::optional<KeptRecording>& failedRecording() const { return failedRecording_; }
    const std::vector<AudioDevice>& microphones() const { return microphones_; }
    const std::vector<AudioDevice>& outputs() const { return outputs_; }
    const std::vector<AudioDevice>& systemSources() const { return systemSources_; }
    const std::string& selectedMicrophoneId() const { return selectedMicrophoneId_; }
    const std::string& selectedOutputId() const { return selectedOutputId_; }
    SystemAudioMode systemAudioMode() const { return systemAudioMode_; }
    const std::string& selectedSystemSourceId() const { return selectedSystemSourceId_; }
    PermissionState micPermission() const { return micPermission_; }
    PermissionState systemAudioPermission() const { return systemAudioPermission_; }
    PermissionState audioCapturePermission() const { return audioCapturePermission_; }
    const std::string& meetingName() const { return meetingName_; }
    const UpdateStatus& updateStatus() const { return updateStatus_; }
    const std::vector<ReleaseNote>& unseenNotes() const { return unseenNotes_; }
    const std::vector<DashboardTip>& tips() const { return tips_; }
    bool tipsEnabled() const { return tipsEnabled_; }
    const std::vector<DashboardActivityItem>& dashboardActivity() const { return dashboardActivity_; }
    bool educationFirstRecordingPending() const { return educationFirstRecordingPending_; }
    bool educationProcessingStatusPending() const { return educationProcessingStatusPending_; }
    bool educationReportSettingsPending() const { return educationReportSettingsPending_; }
    const std::optional<std::string>& successRecordingId() const { return successRecordingId_; }
    const std::optional<std::string>& detectedMeetingApp() const { return detectedMeetingApp_; }
    bool sessionExpired() const { return sessionExpired_; }
    /// The user's recordings that could not be finished yet, kept for a later sign-in, oldest first.
    const std::vector<KeptRecording>& unrecoveredRecordings() const { return unrecoveredRecordings_; }
    bool unrecoveredRecording() const { return !unrecoveredRecordings_.empty(); }
    const std::optional<SidebarSection>& requestedSection() const { return requestedSection_; }
    const std::optional<SettingsSection>& requestedSettingsSection() const { return requestedSettingsSection_; }
    bool indicatorCollapsed() const { return indicatorCollapsed_; }
    /// The menu-bar popover shown by the panel demonstration; null otherwise.
    QWidget* demoMenuBarPanel() const { return demoMenuBarPanel_.get(); }

    // MARK: fields the screens write (the model takes what is there when it next uses it)

    void setOnboardingStep(OnboardingStep step);
    /// The profile page publishes a changed profile in one step.
    void setProfile(std::optional<UserProfile> profile);
    void setSpeakerRevision(int revision);
    void setMeetingName(std::string name);
    void setSelectedMicrophoneId(std::string id);
    void setSelectedOutputId(std::string id);
    void setSystemAudioMode(SystemAudioMode mode);
    void setSelectedSystemSourceId(std::string id);
    void setMicPermission(PermissionState state);
    void setSystemAudioPermission(PermissionState state);
    void setAudioCapturePermission(PermissionState state);
    void setUpdateStatus(UpdateStatus status);
    void setUnseenNotes(std::vector<ReleaseNote> notes);
    void setDetectedMeetingApp(std::optional<std::string> app);
    /// The main window clears it once it has opened the section.
    void setRequestedSection(std::optional<SidebarSection> section);
    /// The settings screen clears it once it has opened the page.
    void setRequestedSettingsSection(std::optional<SettingsSection> section);

    // MARK: recording

    /// The menu bar shows the live state: capturing, paused, interrupted or resuming.
    bool menuBarShowsRecording() const;
    /// Builds the start request from the current selection and asks the coordinator to start;
    /// a refusal shows as `startBlocker`. Does nothing while signed out.
    void startRecording(std::function<void()> done = {});
    void startRecordingBlocking();

    /// Runs a call of the recording coordinator on a worker (its calls may block), then `done`
    /// on the UI thread. For the screens' pause, resume, stop and review actions.
    void runCoordinatorAction(std::function<void(RecordingCoordinator&)> action, std::function<void()> done = {});

    // MARK: sign-in and sign-out

    using SignInResult = std::expected<void, AuthFailure>;
    void signInWithPassword(std::string email, std::string password, std::function<void(SignInResult)> done = {});
    SignInResult signInWithPasswordBlocking(const std::string& email, const std::string& password);
    /// A new account: the address a confirmation mail went to, or none when the account is
    /// signed in at once (then with its questionnaire pending and the post-sign-in work done).
    using SignUpResult = std::expected<std::optional<std::string>, AuthFailure>;
    void signUp(std::string email, std::string password, std::string fullName, std::function<void(SignUpResult)> done = {});
    SignUpResult signUpBlocking(const std::string& email, const std::string& password, const std::string& fullName);
    /// Ends the session at once (the model resets through its session observer) and revokes
    /// it at the server in the background.
    void signOut();
    void handleOAuthOutcome(OAuthOutcome outcome, std::function<void()> done = {});
    /// The work after a session exists: per-user resets, permissions, the next onboarding step,
    /// devices, profile, updates, tips and the recovery of an unfinished recording. Stops as
    /// soon as that user is no longer signed in. The sign-up screen calls it after installing
    /// its session.
    void postSignIn(AuthSession session, bool isColdStart, std::function<void()> done = {});
    void postSignInBlocking(const AuthSession& session, bool isColdStart);

    // MARK: session health

    /// Refreshes the session when it expires within 30 s; a refusal raises `sessionExpired`.
    void checkSessionHealth(std::function<void()> done = {});
    void checkSessionHealthBlocking();
    /// The main window became active: session health, then the update status; and whether
    /// the app still starts at login (the user may have changed that outside the app).
    void onAppForeground(std::function<void()> done = {});
    /// Asks the update service for the update status and publishes it.
    void refreshUpdateStatus(std::function<void()> done = {});

    // MARK: devices and permissions

    void refreshDevices(std::function<void()> done = {});
    void refreshDevicesBlocking();
    void requestSystemAudioPermission(std::function<void()> done = {});

    // MARK: onboarding

    /// `base`, ":" and the signed-in user's id (a hash of it when the id is not a plain one);
    /// nothing while signed out.
    std::optional<std::string> userKey(std::string_view base) const;
    bool hasRecordedBefore() const;
    void completeReferralStep(std::optional<ReferralOption> option, std::function<void()> done = {});
    void completeFitStep(std::optional<FitOption> option, std::function<void()> done = {});
    void finishPostAuthOnboarding();
    void completeAudioSetup();
    /// The step of the audio set-up that a signed-in user still has to take on this machine, or
    /// none once it is done. Every permission reads as granted on a desktop with a sound server,
    /// so while the set-up was never done the audio test is due; the permission step comes first
    /// only when one is really missing.
    std::optional<OnboardingStep> pendingAudioSetupStep() const;

    // MARK: settings

    /// Saves the account's full name, as typed, through `profiles` and publishes the profile the
    /// service answers, if the same user is still signed in by then. Without a service only the
    /// model's copy changes. `done` hears whether the name was stored; the save outlives the page
    /// that started it.
    void saveProfileName(std::shared_ptr<ProfileService> profiles, std::string fullName,
                         std::function<void(bool stored)> done = {});
    /// Asks the update service for the status and publishes it as `updateStatus`.
    void checkForUpdates(std::function<void()> done = {});
    /// Fetches the release notes; `done` gets them (empty when they could not be fetched).
    void loadReleaseNotes(std::function<void(std::vector<ReleaseNote>)> done);

    // MARK: dashboard activity and education

    void reloadDashboardActivity();
    /// "kavrey:coachmark:", the hint's name, ":v1:" and the signed-in user's id; nothing while
    /// signed out.
    std::optional<std::string> educationKey(std::string_view name) const;
    void initializeDashboardEducation();
    void refreshDashboardEducation();
    /// True while a status poll of the dashboard's recordings runs (for tests).
    bool isActivityPolling() const { return activityPollTask_.isStarted(); }

    // MARK: live indicator

    void setIndicatorCollapsed(bool collapsed);
    /// True while the live indicator is shown.
    bool indicatorVisible() const { return indicatorVisible_; }

    // MARK: tips

    /// Shows the cached tips at once; true when the tips are known without the network.
    bool loadCachedTips();
    void loadTips(std::function<void()> done = {});
    void setTipsEnabled(bool enabled);
    /// The tip rotation counter; each call answers the next value.
    int nextTipCursor();

    // MARK: launch at login

    /// Whether the app starts at the next login, as the desktop has it (its autostart entry),
    /// read at launch, after each change and whenever the main window becomes active.
    bool launchAtLogin() const { return launchAtLogin_; }
    /// Registers or removes the login item; the reason when the desktop refused the change.
    /// `launchAtLogin` follows what the desktop then holds.
    std::expected<void, LoginItemRefusal> setLaunchAtLogin(bool enabled);
    /// Reads again whether the login item exists.
    void refreshLaunchAtLogin();

    // MARK: recovery

    /// Gives up the recording `recordingId` (kept for a later sign-in, or the one on the error
    /// card): its record and chunk files go, and nothing else.
    void discardRecording(const std::string& recordingId);

    // MARK: derived answers

    bool canStartFromUI() const;
    bool callAudioUnavailable() const;
    bool isRestrictedOrgMember() const;
    std::vector<SidebarSection> visibleSidebarSections() const;

signals:
    void isSignedInChanged();
    void onboardingStepChanged();
    void profileChanged();
    void phaseChanged();
    void timerAnchorChanged();
    void warningsChanged();
    void processingLineChanged();
    void startBlockerChanged();
    void speakerRevisionChanged();
    void isMappingInFlightChanged();
    void successSummaryChanged();
    void missingChunksChanged();
    void finalizeAwaitsSignInChanged();
    void finalizeMaySendAnywayChanged();
    void failedRecordingChanged();
    void microphonesChanged();
    void outputsChanged();
    void systemSourcesChanged();
    void selectedMicrophoneIdChanged();
    void selectedOutputIdChanged();
    void systemAudioModeChanged();
    void selectedSystemSourceIdChanged();
    void micPermissionChanged();
    void systemAudioPermissionChanged();
    void audioCapturePermissionChanged();
    void meetingNameChanged();
    void updateStatusChanged();
    void unseenNotesChanged();
    void tipsChanged();
    void tipsEnabledChanged();
    void dashboardActivityChanged();
    /// One of the three education flags changed.
    void educationChanged();
    void successRecordingIdChanged();
    void detectedMeetingAppChanged();
    void sessionExpiredChanged();
    void unrecoveredRecordingChanged();
    void requestedSectionChanged();
    void requestedSettingsSectionChanged();
    void indicatorCollapsedChanged();
    void launchAtLoginChanged();

private:
    friend class DemoScript;
    friend class DemoPanels;
    friend struct test::AppModelProbe;

    // Construction and wiring.
    void wire();
    void resumeStoredSession(const AuthSession& session);
    void onSessionChange(std::optional<AuthSession> session);
    void onSignedOut();
    void onMeetingDetected(const std::string& app);
    void enableLaunchAtLoginOnFirstRun();
    void setLaunchAtLoginField(bool enabled);
    void startDemonstrations();
    /// Runs `body` on a worker task owned by the model, then `done` on the UI thread.
    void runInBackground(std::function<void()> body, std::function<void()> done = {});
    /// Runs `work` on the UI thread and waits for it; nothing when the model went away or
    /// the calling task was cancelled. Worker threads only.
    template <typename Work>
    auto onUiThread(Work work) {
        return callOn(this, std::move(work));
    }
    void assertUiThread() const;

    // Recording mirror.
    void applyCoordinatorState(std::optional<RecordingPhase> phase, std::optional<std::uint64_t> sequence = {});
    void runSuccessHandOff();
    void setPhase(RecordingPhase phase);
    void setTimerAnchor(std::optional<RecordingTimerAnchor> anchor);

    // Onboarding.
    /// Stores one questionnaire answer as user metadata (when given and signed in), then moves
    /// to `next` unless the step changed meanwhile.
    void completeQuestion(const char* metadataKey, std::optional<std::string> value, OnboardingStep next,
                          std::function<void()> done);

    // Post-sign-in and session.
    /// True while `userId` is the signed-in user and no sign-out happened since `epoch`.
    bool stillSignedIn(const std::string& userId, std::uint64_t epoch) const;
    void setIsSignedIn(bool value);
    void setSessionExpired(bool value);
    void setUnrecoveredRecordings(std::vector<KeptRecording> recordings);
    void onNetworkPathUpdate(bool satisfied);
    std::optional<AuthSession> currentSession() const;

    // Devices.
    void applyDevices(std::vector<AudioDevice> microphones, std::vector<AudioDevice> outputs,
                      std::vector<AudioDevice> systemSources);

    // Activity.
    void ensureActivityPolling();
    bool hasPendingActivity() const;
    void setDashboardActivity(std::vector<DashboardActivityItem> items);

    // Indicator.
    void updateLiveIndicator();

    // Tips.
    void setTips(std::vector<DashboardTip> tips);
    void setTipsEnabledField(bool enabled);
    /// `stillWanted`, when given, is asked on the UI thread before each change of the tips.
    void loadTipsBlocking(const std::function<bool()>& stillWanted = {});

    KeyValueStore& defaults() const;

    AppEnvironment& env_;
    AppModelDesktop desktop_;
    AudioLevelsModel* levels_;
    /// Lets the services' threads post to the model.
    WeakReceiver receiver_;

    bool isSignedIn_ = false;
    OnboardingStep onboardingStep_;
    std::optional<UserProfile> profile_;
    RecordingPhase phase_ = RecordingPhase::signedOut;
    std::optional<RecordingTimerAnchor> timerAnchor_;
    RecordingWarnings warnings_;
    ProcessingLine processingLine_ = ProcessingLine::secured;
    std::optional<StartBlocker> startBlocker_;
    int speakerRevision_ = 0;
    bool isMappingInFlight_ = false;
    std::optional<SuccessSummary> successSummary_;
    std::vector<std::int64_t> missingChunks_;
    bool finalizeAwaitsSignIn_ = false;
    bool finalizeMaySendAnyway_ = false;
    std::optional<KeptRecording> failedRecording_;
    std::vector<AudioDevice> microphones_;
    std::vector<AudioDevice> outputs_;
    std::vector<AudioDevice> systemSources_;
    std::string selectedMicrophoneId_;
    std::string selectedOutputId_;
    SystemAudioMode systemAudioMode_ = SystemAudioMode::system;
    std::string selectedSystemSourceId_ = "system";
    PermissionState micPermission_ = PermissionState::notDetermined;
    PermissionState systemAudioPermission_ = PermissionState::notDetermined;
    PermissionState audioCapturePermission_ = PermissionState::granted;
    std::string meetingName_;
    UpdateStatus updateStatus_ = UpdateStatus::unknown();
    std::vector<ReleaseNote> unseenNotes_;
    std::vector<DashboardTip> tips_;
    bool tipsEnabled_ = true;
    std::vector<DashboardActivityItem> dashboardActivity_;
    bool educationFirstRecordingPending_ = false;
    bool educationProcessingStatusPending_ = false;
    bool educationReportSettingsPending_ = false;
    std::optional<std::string> successRecordingId_;
    std::optional<std::string> detectedMeetingApp_;
    bool sessionExpired_ = false;
    std::vector<KeptRecording> unrecoveredRecordings_;
    bool networkWasSatisfied_ = true;
    bool indicatorVisible_ = false;
    std::optional<SidebarSection> requestedSection_;
    std::unique_ptr<QWidget> demoMenuBarPanel_;
    std::optional<SettingsSection> requestedSettingsSection_;
    bool indicatorCollapsed_ = false;
    bool launchAtLogin_ = false;
    bool launchAtLoginKnown_ = false;

    /// The last phase notification applied; older ones that arrive late are dropped.
    std::uint64_t appliedPhaseSequence_ = 0;
    /// Counts changes of the onboarding step, so an answer stored in the background moves the
    /// onboarding on only from the screen it was given on.
    std::uint64_t onboardingStepRevision_ = 0;
    /// Counts sign-outs, so work begun for a session can tell that it ended.
    std::uint64_t signOutEpoch_ = 0;
    /// Same epoch, readable from worker threads.
    std::shared_ptr<std::atomic<std::uint64_t>> signOutEpochShared_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    Task activityPollTask_;
    std::uint64_t activityPollId_ = 0;
    Task indicatorAutoCollapse_;
    /// Names the auto-collapse that may still act; a hide, a click or a new showing moves it on.
    std::uint64_t indicatorTimerId_ = 0;
    std::shared_ptr<LevelThrottle> levelThrottle_ = std::make_shared<LevelThrottle>();
    /// Keeps the coordinator's session calls in the order the session changed.
    std::shared_ptr<ThreadQueue> sessionQueue_;
    std::unique_ptr<DemoPanels> demoPanels_;
    BackgroundTasks tasks_;
};

}  // namespace kavrel
