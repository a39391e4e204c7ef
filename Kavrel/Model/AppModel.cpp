/*
 * Builds the model on the UI thread and connects it to the session manager, the recording
 * coordinator, the recorder's levels and the optional desktop services. Callbacks from services
 * are posted to the UI thread through a weak receiver, and the handlers there change fields
 * through setters that signal only a real change. Sign-in and sign-out calls to the coordinator go
 * through one queue, so they keep the order of the session changes. A sign-out raises an epoch
 * that work begun earlier compares with its own copy. Most desktop hooks may be empty and are
 * tested before use.
 */
#include "Kavrel/Model/AppModel.hpp"

#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/DemoPanels.hpp"
#include "Kavrel/Model/DemoScript.hpp"
#include "Kavrel/Model/MainThread.hpp"
#include "Kavrel/Model/RecorderLevelHandlers.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Tips/TipsService.hpp"
#include "Platform/Audio/ThreadQueue.hpp"

#include <QPointer>
#include <QThread>

namespace kavrel {

namespace {

constexpr std::string_view openAtLoginKey = "kavrel_open_at_login";

}  // namespace

// The setup runs in the body, once every member is initialised. Signals sent from wire() come
// before the caller can connect to the new object, so a view has to read the current values first
// and follow the signals after that.
AppModel::AppModel(AppEnvironment& env, AppModelDesktop desktop, QObject* parent)
    : QObject(parent),
      env_(env),
      desktop_(std::move(desktop)),
      levels_(new AudioLevelsModel(this)),
      receiver_(this),
      sessionQueue_(ThreadQueue::make("kavrel-session")) {
    wire();
}

AppModel::~AppModel() {
    // Clearing comes first, so that results posted by workers still running find no model to act
    // on.
    receiver_.clear();
    // Tasks started by runInBackground() use `this`, so they must end before the members go. A
    // worker waiting in onUiThread() needs the very thread that blocks here, which is why the
    // tasks are cancelled as well as joined.
    tasks_.cancelAndJoinAll();
    // The current poll and the auto-collapse are held outside tasks_, so each needs its own join.
    activityPollTask_.cancelAndJoin();
    indicatorAutoCollapse_.cancelAndJoin();
}

// Q_ASSERT checks nothing when Qt's debug checks are compiled out, so callers have to keep to the
// thread rule themselves.
void AppModel::assertUiThread() const { Q_ASSERT(QThread::currentThread() == thread()); }

KeyValueStore& AppModel::defaults() const { return *env_.keyValueStore(); }

// Asks the session manager directly. isSignedIn_ follows only after a posted notice has run, so
// the two can differ for a moment.
std::optional<AuthSession> AppModel::currentSession() const { return env_.sessionManager()->session(); }

void AppModel::runInBackground(std::function<void()> body, std::function<void()> done) {
    // The task uses `this` to reach receiver_ after the body returns; the join in the destructor
    // keeps that pointer valid.
    tasks_.start([this, body = std::move(body), done = std::move(done)]() mutable {
        body();
        if (done) receiver_.post(std::move(done));
    });
}

// MARK: construction

void AppModel::wire() {
    // The service callbacks below hold this copy instead of `this`. A late call then gets a null
    // target and does nothing.
    auto receiver = receiver_;

    // Device changes come once per burst.
    if (desktop_.watchDevices) desktop_.watchDevices([this] { refreshDevices(); });

    // The coordinator calls from whichever thread caused the change; each call hops over with
    // its values.
    const auto& coordinator = env_.coordinator();
    coordinator->onSequencedPhaseChange([receiver](RecordingPhase phase, std::uint64_t sequence) {
        receiver.post([receiver, phase, sequence] {
            if (auto* model = receiver.target<AppModel>()) model->applyCoordinatorState(phase, sequence);
        });
    });
    coordinator->onTick([receiver] {
        receiver.post([receiver] {
            // A tick brings neither a phase nor a sequence number, so it passes nullopt and cannot
            // be ordered against phase changes.
            if (auto* model = receiver.target<AppModel>()) model->applyCoordinatorState(std::nullopt);
        });
    });

    // Levels: the throttle runs on the recorder's thread, and lets pairs through only while a
    // view shows them: a closed window's meters wake nobody.
    levelThrottle_->setWanted(levels_->isShown());
    // The signal reports later changes only, which is why the throttle was given the current state
    // just before.
    connect(levels_, &AudioLevelsModel::shownChanged, this,
            [throttle = levelThrottle_](bool shown) { throttle->setWanted(shown); });
    // A pair let through is only left for the UI thread, which takes it when it next draws.
    setEventHandlersPreservingCoordinator(
        *env_.recorder(), coordinator, [throttle = levelThrottle_, latest = levels_->latest()](double mic, double system) {
            if (throttle->admit()) latest->store(mic, system);
        });

    // A session already stored at launch is taken up here directly, without waiting for the
    // observer registered further down.
    if (auto session = currentSession()) resumeStoredSession(*session);

    if (desktop_.wake) desktop_.wake->start([this] { checkSessionHealth(); });
    if (desktop_.network) desktop_.network->start([this](bool satisfied) { onNetworkPathUpdate(satisfied); });

    env_.sessionManager()->onChange([receiver](const SessionManager::State& state) {
        receiver.post([receiver, session = state.session] {
            if (auto* model = receiver.target<AppModel>()) model->onSessionChange(session);
        });
    });
    // A refusal learned on any path (the upload worker's token refresh too) shows at once. By the
    // time the notice arrives another session may be in force: it counts only if still true.
    env_.sessionManager()->onSessionExpired([receiver] {
        receiver.post([receiver] {
            auto* model = receiver.target<AppModel>();
            if (model && model->env_.sessionManager()->isSessionExpired()) model->setSessionExpired(true);
        });
    });

    setTipsEnabledField(env_.tipsService()->tipsEnabled());
    enableLaunchAtLoginOnFirstRun();

    if (desktop_.detection.setOnMeetingDetected)
        desktop_.detection.setOnMeetingDetected([receiver](const std::string& app) {
            receiver.post([receiver, app] {
                if (auto* model = receiver.target<AppModel>()) model->onMeetingDetected(app);
            });
        });
    // resumeStoredSession() has already set isSignedIn_, so onSessionChange() would see no sign-in
    // and leave detection off; a restored session needs this start. The handler is set before it
    // so that an early detection has somewhere to go.
    if (currentSession() && desktop_.detection.start) desktop_.detection.start();

    // Demonstrations drive the model like a user, so they start after the observers are in place.
    startDemonstrations();

    if (desktop_.requestNotificationPermission) desktop_.requestNotificationPermission();
}

void AppModel::resumeStoredSession(const AuthSession& session) {
    setIsSignedIn(true);
    sessionQueue_->async([coordinator = env_.coordinator()] { coordinator->sessionDidSignIn(); });
    // The session's health and what follows a sign-in (the sound server's answers first:
    // permissions, then devices; the profile the dashboard's blocks wait for after them) show
    // nothing the first frame needs: a start asks once that frame is out, in the same order.
    const auto start = [self = QPointer<AppModel>(this), session, epoch = signOutEpoch_] {
        // With the epoch at 0 when this was queued, a sign-out before the first frame makes it 1
        // and the work is dropped. A check of isSignedIn_ alone would miss a sign-out followed by
        // a new sign-in.
        if (!self || self->signOutEpoch_ != epoch) return;
        self->checkSessionHealth();
        self->postSignIn(session, true);
    };
    // Without the hook the work starts at once, still inside the constructor.
    if (desktop_.afterFirstFrame) {
        desktop_.afterFirstFrame(start);
    } else {
        start();
    }
}

void AppModel::onSessionChange(std::optional<AuthSession> session) {
    assertUiThread();
    if (session) {
        // This must be tested before the flag is set on the next line. When a session merely
        // replaces another, the flag is already true and detection is not started again.
        if (!isSignedIn_ && desktop_.detection.start) desktop_.detection.start();
        setIsSignedIn(true);
        setSessionExpired(false);
        return;
    }
    onSignedOut();
}

void AppModel::onSignedOut() {
    // The epoch moves before any field does, because the setters below emit signals at once and a
    // slot may ask whether its session still holds.
    ++signOutEpoch_;
    signOutEpochShared_->store(signOutEpoch_);
    setIsSignedIn(false);
    setUnrecoveredRecordings({});
    setOnboardingStep(OnboardingStep::welcome());
    setProfile(std::nullopt);
    // It blocks until the coordinator's tasks have ended: off the UI thread, in session order.
    sessionQueue_->async([coordinator = env_.coordinator()] { coordinator->sessionDidSignOut(); });
    if (desktop_.detection.stop) desktop_.detection.stop();
    setDashboardActivity({});
    // This field has no setter here, so the test keeps the signal to real changes.
    if (successRecordingId_) {
        successRecordingId_.reset();
        emit successRecordingIdChanged();
    }
    // The cancelled poll must not clear a handle that a later poll holds.
    ++activityPollId_;
    // The old poll goes to tasks_, which the destructor joins, so its handle is not lost while it
    // winds down.
    tasks_.retire(std::move(activityPollTask_));
    // A fresh Task makes isActivityPolling() answer from a known state and not from a moved-from
    // one.
    activityPollTask_ = Task();
    setTips({});
    setMeetingName("");
    setTimerAnchor(std::nullopt);
}

void AppModel::enableLaunchAtLoginOnFirstRun() {
    const auto chosen = [](KeyValueStore& store) {
        // Any stored value counts as a choice, whatever its type. A stored false has a value too,
        // so a user who turned this off is not enrolled again.
        return store.boolForKey(openAtLoginKey).has_value() || store.stringForKey(openAtLoginKey).has_value() ||
               store.dataForKey(openAtLoginKey).has_value();
    };
    // Runs before the early return, so the field is filled in even when a choice already exists.
    refreshLaunchAtLogin();
    if (chosen(defaults())) return;
    // The choice is made once; a registration the desktop refused is stored as off, so nothing
    // claims the app starts at login when it does not. Writing the registration waits on the
    // disk, and no first screen shows it: it is made once the first frame is out.
    const auto enable = [self = QPointer<AppModel>(this), chosen] {
        // Checked again because a choice may have been stored while this waited for the first
        // frame.
        if (!self || chosen(self->defaults())) return;
        self->defaults().setBool(self->setLaunchAtLogin(true).has_value(), openAtLoginKey);
    };
    if (desktop_.afterFirstFrame) {
        desktop_.afterFirstFrame(enable);
    } else {
        enable();
    }
}

std::expected<void, LoginItemRefusal> AppModel::setLaunchAtLogin(bool enabled) {
    assertUiThread();
    // A default std::expected<void, ...> holds success, so a desktop without the setter hook
    // reports no refusal.
    std::expected<void, LoginItemRefusal> changed;
    if (desktop_.setLaunchAtLogin) changed = desktop_.setLaunchAtLogin(enabled);
    // With no way to read the login item back, the requested value is taken as the state, but only
    // after a success. Otherwise the refresh below reads what the desktop really holds.
    if (!desktop_.isLaunchAtLoginEnabled && changed) setLaunchAtLoginField(enabled);
    refreshLaunchAtLogin();
    return changed;
}

void AppModel::refreshLaunchAtLogin() {
    assertUiThread();
    if (desktop_.isLaunchAtLoginEnabled) {
        setLaunchAtLoginField(desktop_.isLaunchAtLoginEnabled());
    } else if (!launchAtLoginKnown_) {
        // The stored choice is only a first guess. Once the field is known, later refreshes
        // without a desktop reader leave it alone, and a missing entry reads as off.
        setLaunchAtLoginField(defaults().boolForKey(openAtLoginKey).value_or(false));
    }
}

void AppModel::setLaunchAtLoginField(bool enabled) {
    // The first call signals even if the value equals the default: with false held and false
    // given, an unknown state still emits once, and a repeat of the same call is silent.
    const bool changed = !launchAtLoginKnown_ || launchAtLogin_ != enabled;
    launchAtLoginKnown_ = true;
    launchAtLogin_ = enabled;
    if (changed) emit launchAtLoginChanged();
}

void AppModel::onMeetingDetected(const std::string& app) {
    // A detection counts only while signed in and idle, so a meeting noticed during a recording or
    // its processing raises no prompt.
    if (phase_ != RecordingPhase::idle || !isSignedIn_) return;
    setDetectedMeetingApp(app);
    if (!desktop_.prompt.show) return;
    QPointer<AppModel> self(this);
    // The callbacks are, in order, start recording, dismiss, and mute this app. Each clears the
    // detected app, and each checks the QPointer because the prompt may answer after the model is
    // gone.
    desktop_.prompt.show(
        app,
        [self] {
            if (!self) return;
            self->setDetectedMeetingApp(std::nullopt);
            self->startRecording([self] {
                if (!self) return;
                // The start was refused or led to no capture, so the app comes forward to let the
                // user see why.
                if (self->startBlocker_ || !isCapturing(self->phase_))
                    if (self->desktop_.activateApp) self->desktop_.activateApp();
            });
        },
        [self] {
            if (self) self->setDetectedMeetingApp(std::nullopt);
        },
        [self, app] {
            if (!self) return;
            if (self->desktop_.detection.mute) self->desktop_.detection.mute(app);
            self->setDetectedMeetingApp(std::nullopt);
        });
}

void AppModel::startDemonstrations() {
    // An unset variable reads as empty, which means that demonstration is off.
    auto value = [this](const char* name) { return env_.environmentValue(name).value_or(""); };
    const std::string prompt = value("KAVREL_DEMO_MEETING_PROMPT");
    const std::string panel = value("KAVREL_DEMO_PANEL");
    const std::string section = value("KAVREL_DEMO_SECTION");
    const std::string script = value("KAVREL_DEMO_SCRIPT");
    // A panel value other than "menubar" starts nothing by itself, so no DemoPanels is made for
    // it.
    if (!prompt.empty() || panel == "menubar" || !section.empty()) {
        demoPanels_ = std::make_unique<DemoPanels>(*this, env_.clock());
        if (!prompt.empty()) demoPanels_->startMeetingPrompt(prompt);
        if (panel == "menubar") demoPanels_->startMenuBarPanel();
        if (!section.empty()) demoPanels_->startSection(section);
    }
    if (script.empty()) return;
    // The script signs in and out, records and sends: only against the mock backend.
    if (!env_.usesMockServices()) {
        env_.logger()->warn("demonstration script \"" + script + "\" ignored: the live backend is in use");
        return;
    }
    env_.logger()->info("demonstration script \"" + script + "\" runs");
    DemoScript::start(*this, script);
}

// MARK: published fields

#define KAVREL_SET_FIELD(field, value, signal) \
    do {                                       \
        assertUiThread();                      \
        if (field == value) return;            \
        field = std::move(value);              \
        emit signal();                         \
    } while (false)

void AppModel::setOnboardingStep(OnboardingStep step) {
    // Counted before the macro, which returns from the whole setter on an equal value and emits on
    // a new one. At revision 4, setting the same step leaves 4, while a different step makes it 5
    // before any slot runs.
    if (onboardingStep_ != step) ++onboardingStepRevision_;
    KAVREL_SET_FIELD(onboardingStep_, step, onboardingStepChanged);
}
// As in the other setters built on the macro, the new value is in place before the signal, so a
// slot that calls the getter reads it.
void AppModel::setProfile(std::optional<UserProfile> profile) { KAVREL_SET_FIELD(profile_, profile, profileChanged); }
void AppModel::setSpeakerRevision(int revision) { KAVREL_SET_FIELD(speakerRevision_, revision, speakerRevisionChanged); }
void AppModel::setMeetingName(std::string name) { KAVREL_SET_FIELD(meetingName_, name, meetingNameChanged); }
// The id is stored as given, without a check against the listed microphones.
void AppModel::setSelectedMicrophoneId(std::string id) {
    KAVREL_SET_FIELD(selectedMicrophoneId_, id, selectedMicrophoneIdChanged);
}
void AppModel::setSelectedOutputId(std::string id) { KAVREL_SET_FIELD(selectedOutputId_, id, selectedOutputIdChanged); }
void AppModel::setSystemAudioMode(SystemAudioMode mode) { KAVREL_SET_FIELD(systemAudioMode_, mode, systemAudioModeChanged); }
void AppModel::setSelectedSystemSourceId(std::string id) {
    KAVREL_SET_FIELD(selectedSystemSourceId_, id, selectedSystemSourceIdChanged);
}
void AppModel::setMicPermission(PermissionState state) { KAVREL_SET_FIELD(micPermission_, state, micPermissionChanged); }
void AppModel::setSystemAudioPermission(PermissionState state) {
    KAVREL_SET_FIELD(systemAudioPermission_, state, systemAudioPermissionChanged);
}
void AppModel::setAudioCapturePermission(PermissionState state) {
    KAVREL_SET_FIELD(audioCapturePermission_, state, audioCapturePermissionChanged);
}
void AppModel::setUpdateStatus(UpdateStatus status) { KAVREL_SET_FIELD(updateStatus_, status, updateStatusChanged); }
void AppModel::setUnseenNotes(std::vector<ReleaseNote> notes) { KAVREL_SET_FIELD(unseenNotes_, notes, unseenNotesChanged); }
void AppModel::setDetectedMeetingApp(std::optional<std::string> app) {
    KAVREL_SET_FIELD(detectedMeetingApp_, app, detectedMeetingAppChanged);
}
void AppModel::setRequestedSection(std::optional<SidebarSection> section) {
    KAVREL_SET_FIELD(requestedSection_, section, requestedSectionChanged);
}
void AppModel::setRequestedSettingsSection(std::optional<SettingsSection> section) {
    KAVREL_SET_FIELD(requestedSettingsSection_, section, requestedSettingsSectionChanged);
}
// Changes the flag and signals, nothing more; detection and the coordinator's session calls are up
// to the caller.
void AppModel::setIsSignedIn(bool value) { KAVREL_SET_FIELD(isSignedIn_, value, isSignedInChanged); }
void AppModel::setSessionExpired(bool value) { KAVREL_SET_FIELD(sessionExpired_, value, sessionExpiredChanged); }
// One signal serves both the list and the unrecoveredRecording() answer derived from it, so it
// also fires when the list changes but stays non-empty.
void AppModel::setUnrecoveredRecordings(std::vector<KeptRecording> recordings) {
    KAVREL_SET_FIELD(unrecoveredRecordings_, recordings, unrecoveredRecordingChanged);
}
void AppModel::setPhase(RecordingPhase phase) { KAVREL_SET_FIELD(phase_, phase, phaseChanged); }
void AppModel::setTimerAnchor(std::optional<RecordingTimerAnchor> anchor) {
    KAVREL_SET_FIELD(timerAnchor_, anchor, timerAnchorChanged);
}
// Replacing the items neither starts nor stops the status poll, so onSignedOut() ends the poll
// separately.
void AppModel::setDashboardActivity(std::vector<DashboardActivityItem> items) {
    KAVREL_SET_FIELD(dashboardActivity_, items, dashboardActivityChanged);
}
void AppModel::setTips(std::vector<DashboardTip> tips) { KAVREL_SET_FIELD(tips_, tips, tipsChanged); }
// Updates only the model's copy and does not write to the tips service; wire() uses it to bring
// the service's value in.
void AppModel::setTipsEnabledField(bool enabled) { KAVREL_SET_FIELD(tipsEnabled_, enabled, tipsEnabledChanged); }

#undef KAVREL_SET_FIELD

}  // namespace kavrel
