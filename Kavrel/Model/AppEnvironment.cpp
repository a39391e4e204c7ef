/*
 * Builds the application's services in one constructor and hands each the ones it depends on.
 * Logger, clock, session and the stores over the data folder come first. One of two builders then
 * fills the same set of service members, mock or live, and the code after that branch works with
 * either. Two wiring steps connect recording and session changes to the services through callbacks
 * that hold weak pointers. At quit, background work is stopped in a set order, and only then does
 * the destructor release the objects one by one.
 */
#include "Kavrel/Model/AppEnvironment.hpp"

#include "Kavrel/Copy/StandardUserDefaults.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"
#include "KavrelCore/Account/LiveEmailChangeService.hpp"
#include "KavrelCore/Account/LiveProfileService.hpp"
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Auth/LiveAuthService.hpp"
#include "KavrelCore/Auth/OAuthPrepareCache.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Contacts/LiveContactService.hpp"
#include "KavrelCore/Contacts/RecentsStore.hpp"
#include "KavrelCore/Flags/FeatureFlagService.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackend.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Mocks/MockContactService.hpp"
#include "KavrelCore/Mocks/MockProfileService.hpp"
#include "KavrelCore/Mocks/MockEmailChangeService.hpp"
#include "KavrelCore/Mocks/MockRecorder.hpp"
#include "KavrelCore/Mocks/MockRecordingAPI.hpp"
#include "KavrelCore/Mocks/MockRecordingStatusProvider.hpp"
#include "KavrelCore/Mocks/MockSignedURLProvider.hpp"
#include "KavrelCore/Mocks/MockSubTeamStore.hpp"
#include "KavrelCore/Mocks/MockTeamService.hpp"
#include "KavrelCore/Mocks/MockTemplateService.hpp"
#include "KavrelCore/Mocks/MockTipsBackend.hpp"
#include "KavrelCore/Mocks/MockUpdateBackend.hpp"
#include "KavrelCore/Mocks/MockUploadHTTPClient.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/DashboardActivityCenter.hpp"
#include "KavrelCore/Recording/DiagnosticsCollector.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Recording/FinalizeService.hpp"
#include "KavrelCore/Recording/LiveRecordingAPI.hpp"
#include "KavrelCore/Recording/LiveRecordingStatusProvider.hpp"
#include "KavrelCore/Recording/LiveSignedURLProvider.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Recording/SpeakerMappingService.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Team/LiveTeamWorkspaceService.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"
#include "KavrelCore/Templates/LiveTemplateService.hpp"
#include "KavrelCore/Templates/TemplateRecentsStore.hpp"
#include "KavrelCore/Tips/LiveTipsBackend.hpp"
#include "KavrelCore/Tips/TipsService.hpp"
#include "KavrelCore/Updates/StaticJSONUpdateBackend.hpp"
#include "KavrelCore/Updates/UpdateService.hpp"
#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "Platform/Capture/SilentChunk.hpp"
#include "Platform/SecretServiceSessionStore.hpp"
#include "Platform/SystemLog.hpp"

#include <QStandardPaths>

#include <mutex>
#include <system_error>

namespace kavrel {

namespace {

// The log is a function-local static, built on the first call and shared by the whole process. The
// sinks below can therefore use it without capturing anything from the environment.
const SystemLog& coreLog() {
    static const SystemLog log("core");
    return log;
}

/// The id of the user last seen signed in; never cleared at sign-out.
struct LastUserIdBox {
    // Guards value, which a session change reads and replaces in one step.
    std::mutex lock;
    std::optional<std::string> value;
};

/// The part of an address before its first at sign; the whole address when nothing is left.
std::string localPart(const std::string& email) {
    std::size_t start = 0;
    while (start < email.size()) {
        const auto at = email.find('@', start);
        if (at != start) {
            // Without an at sign find gives npos, which differs from start, so the rest of the
            // text is returned: "ann" stays "ann".
            return email.substr(start, at == std::string::npos ? std::string::npos : at - start);
        }
        start = at + 1;
    }
    return email;
}

}  // namespace

AppEnvironment::Host AppEnvironment::Host::desktop() { return desktop(PropertyList::bundled()); }

// Session store, live transport and recorder are kept as factories, so they are made only when the
// constructor or a builder asks for them. Clock, user defaults and audio system are made here at
// once.
AppEnvironment::Host AppEnvironment::Host::desktop(PropertyList bundled) {
    Host host;
    host.propertyList = std::move(bundled);
    host.environment = MockBackendSettings::processEnvironment;
    host.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    host.userDefaults = standardUserDefaults();
    host.clock = std::make_shared<SystemClock>();
    host.sessionStore = [](const std::string& service) -> std::shared_ptr<SessionStore> {
        return desktopSessionStore(service);
    };
    host.liveHTTP = [] { return std::make_shared<CurlHTTPClient>(); };
    host.audio = std::make_shared<PulseAudioSystem>();
    // The lambda keeps its own reference to the audio system, so the recorder and the audio field
    // of the host share one object. The recorder gets a clock of its own: replacing the host's
    // clock does not change the recorder's.
    host.captureRecorder = [audio = host.audio](std::shared_ptr<UploadWorker> uploader,
                                                std::shared_ptr<CoreLogger> logger) -> std::shared_ptr<NativeRecorder> {
        return NativeCaptureRecorder::make(std::move(uploader), std::move(logger),
                                           NativeCaptureRecorder::Environment::live(audio, std::make_shared<SystemClock>()));
    };
    return host;
}

std::shared_ptr<BackgroundSessionStore> AppEnvironment::Host::desktopSessionStore(const std::string& service) {
    return std::make_shared<BackgroundSessionStore>(std::make_shared<SecretServiceSessionStore>(service));
}

AppEnvironment::Mode AppEnvironment::detectMode() {
    // Makes a complete desktop host, audio system included, to read only its property list and
    // environment. A caller that already has a host uses the overload.
    return detectMode(Host::desktop());
}

AppEnvironment::Mode AppEnvironment::detectMode(const Host& host) {
    return LaunchConfiguration::detectMode(host.propertyList, host.environment);
}

void AppEnvironment::step(std::string_view name) const {
    // The trace is optional, and calling an empty std::function would throw.
    if (host_.trace) host_.trace(name);
}

// Members are initialised in the order they are declared, so host_ must stay declared before
// launch_. The launch configuration is resolved from host_ because the parameter has been moved
// from by then.
AppEnvironment::AppEnvironment(Mode mode, Host host)
    : host_(std::move(host)), launch_(LaunchConfiguration::resolve(mode, host_.propertyList, host_.dataHome)) {
    // A host without a clock gets the system clock, so every service below can be given a usable
    // one.
    clock_ = host_.clock ? host_.clock : std::make_shared<SystemClock>();

    step("logger");
    logger_ = std::make_shared<CoreLogger>(clock_, 2000);
    step("prepareCache");
    prepareCache_ = std::make_shared<OAuthPrepareCache>();
    // Connected before the folder checks, whose messages would otherwise be logged with no sink
    // set.
    logger_->setSink(coreLog().sink());

    step("dataFolder");
    // Recordings in progress live here: this user's alone. A folder the user moved elsewhere and
    // linked is used where it really is; a folder that fails the check is used by nobody, and a
    // start then says so before anything is captured.
    if (auto folder = PrivateFolder::resolveOwnFolder(launch_.dataFolder)) {
        if (*folder != launch_.dataFolder) {
            logger_->info("data folder " + launch_.dataFolder.string() + " is the user's link to " + folder->string());
        }
        // From here on the resolved path is the data folder. This has to come before the chunk,
        // recovery and activity stores and the mock storage, which are all given this path.
        launch_.dataFolder = std::move(*folder);
    } else {
        // A refusal does not end construction: the path stays as configured and is still handed to
        // the stores below.
        logger_->warn("data folder refused, nothing is written there: " + folder.error());
    }
    // Only reports the step's name; the configuration was already resolved in the initialiser
    // list.
    step("config");
    step("keyValueStore");
    keyValueStore_ = host_.userDefaults;
    step("sessionManager");
    // The store is kept as a member beside the manager built over it, because shutdown has to
    // flush the store itself.
    sessionStore_ = host_.sessionStore(launch_.sessionService);
    sessionManager_ = std::make_shared<SessionManager>(sessionStore_, clock_);
    step("chunkStore");
    chunkStore_ = std::make_shared<ChunkStore>(launch_.dataFolder);
    // Each problem is logged and construction goes on; an empty result logs nothing.
    for (const auto& problem : chunkStore_->checkFolders()) {
        logger_->warn("folder refused, nothing is written there: " + problem);
    }
    step("recoveryStore");
    recoveryStore_ = std::make_shared<FileRecoveryStore>(launch_.dataFolder, logger_);
    step("activityCenter");
    activityCenter_ = std::make_shared<DashboardActivityCenter>(launch_.dataFolder);
    step("diagnostics");
    diagnostics_ = std::make_shared<DiagnosticsCollector>(clock_, launch_.config.platform(), launch_.config.appVersion());
    diagnostics_->setSink([](LogLevel level, const std::string& text) { coreLog().write(level, "[rec] " + text); });
    step("templateRecents");
    templateRecents_ = std::make_shared<TemplateRecentsStore>(keyValueStore_, clock_);
    step("recentsStore");
    recentsStore_ = std::make_shared<RecentsStore>(keyValueStore_);

    // The choice follows mockServices, not the mode. Whichever builder runs must set the tips,
    // team, template, recording and status members, because the lines after the branch use them
    // without a check.
    if (launch_.mockServices) {
        buildMockServices();
    } else {
        buildLiveServices();
    }

    // Set once after the branch, so the mock and the live tips service report alike.
    tipsService_->setOnEvent([](const std::string& text) { coreLog().write(LogLevel::info, "[tips] " + text); });
    step("teamCenter");
    teamCenter_ = std::make_shared<TeamCenter>(teamService_, templateService_, clock_);
    step("mappingService");
    mappingService_ = std::make_shared<SpeakerMappingService>(recordingAPI_, clock_);
    step("finalizeService");
    finalizeService_ =
        std::make_shared<FinalizeService>(recordingAPI_, clock_, FinalizeService::Config{}, logger_, statusProvider_);
    // The coordinator takes the mapping and finalise services, and the session callbacks take the
    // team center and the contact-independent stores, so both wiring steps come after all of these
    // exist.
    wireCoordinator();
    wireSession();
}

// The mock services share state on purpose: status provider, transport and recording API are given
// the same mock backend, so what one changes there the others can see.
void AppEnvironment::buildMockServices() {
    const auto settings = MockBackendSettings::fromEnvironment(host_.environment);
    step("mockBackend");
    mockBackend_ = std::make_shared<MockBackend>(clock_, launch_.dataFolder / "mock_storage");
    step("recordingStatusProvider");
    statusProvider_ = std::make_shared<MockRecordingStatusProvider>(mockBackend_, 8.0, 10.0);
    mockBackend_->withState([&](MockBackend::State& state) { state.mappingDelay = settings.mappingDelay; });
    // The function and REST clients below are the same classes the live builder uses. Only this
    // transport differs.
    http_ = std::make_shared<MockUploadHTTPClient>(mockBackend_);
    step("functions");
    functions_ = std::make_shared<SupabaseFunctionClient>(
        BackendConfig{launch_.config.supabaseUrl(), launch_.config.anonKey()}, http_, sessionManager_, logger_);
    step("rest");
    rest_ = std::make_shared<SupabaseRestClient>(
        BackendConfig{launch_.config.supabaseUrl(), launch_.config.anonKey()}, http_, sessionManager_);
    step("authService");
    // The account map holds a single entry, the demo address with the password from the settings.
    mockAuthService_ = std::make_shared<MockAuthService>(
        std::map<std::string, std::string>{{MockAuthService::demoEmail, settings.demoPassword}},
        MockAuthService::DemoTokens{settings.demoAccessToken, settings.demoRefreshToken});
    // Both members point to the same object. The concrete type is kept for the profile service and
    // the team creator, which need more than the general interface.
    authService_ = mockAuthService_;
    step("recordingAPI");
    recordingAPI_ = std::make_shared<MockRecordingAPI>(mockBackend_);
    step("uploadWorker");
    auto urls = std::make_shared<MockSignedURLProvider>();
    urls->setFailuresBeforeSuccess(0);
    urls->setFailStatus(500);
    uploadWorker_ = UploadWorker::create(chunkStore_, http_, urls, clock_, logger_, {}, sessionManager_);
    step("recorder");
    // Only the exact value "mock" picks the mock recorder. With the variable unset or holding
    // anything else, a mock session still records through the host's recorder.
    if (host_.environment("KAVREL_RECORDER") == "mock") {
        recorder_ = MockRecorder::create(
            {1.0, 98304, false, false, 0, PermissionState::granted, PermissionState::granted}, clock_, uploadWorker_);
    } else {
        recorder_ = host_.captureRecorder(uploadWorker_, logger_);
    }
    step("emailChangeService");
    emailChangeService_ = std::make_shared<MockEmailChangeService>(clock_);
    step("profileService");
    profileService_ = std::make_shared<MockProfileService>(sessionManager_, mockAuthService_);
    step("templateService");
    // One group store goes to both the template service and the team service, so the two work on
    // the same groups.
    auto groups = std::make_shared<MockSubTeamStore>();
    templateService_ = std::make_shared<MockTemplateService>(groups, clock_);
    step("teamService");
    // A team created in a demonstration belongs to whoever is signed in.
    auto creator = [sessions = std::weak_ptr(sessionManager_),
                    accounts = std::weak_ptr(mockAuthService_)]() -> std::optional<MockTeamService::Person> {
        // The session is read when a team is created, not when this is wired. With nobody signed
        // in there is no creator; without the account service the creator simply has no name.
        const auto manager = sessions.lock();
        const auto session = manager ? manager->session() : std::nullopt;
        if (!session) return std::nullopt;
        const auto names = accounts.lock();
        return MockTeamService::Person{session->user.id, session->user.email,
                                       names ? names->fullName(session->user.email) : std::nullopt};
    };
    // An unset variable compares unequal to "none", so the flag is true by default and false only
    // for exactly that value.
    auto team = std::make_shared<MockTeamService>(clock_, host_.environment("KAVREL_MOCK_TEAM") != "none", groups,
                                                  std::string(MockTeamService::defaultWebSite), std::move(creator));
    team->setOnTeamCreated([logger = logger_](const Workspace&, const TeamCreationResult&) {
        logger->info("mock team created");
    });
    teamService_ = team;
    step("tipsService");
    tipsService_ = std::make_shared<TipsService>(std::make_shared<MockTipsBackend>(), keyValueStore_);
    step("updateService");
    updateService_ = std::make_shared<UpdateService>(std::make_shared<MockUpdateBackend>(launch_.config.appVersion()),
                                                     keyValueStore_, launch_.config.appVersion(), clock_);
    step("featureFlags");
    featureFlags_ = std::make_shared<FeatureFlagService>(nullptr, keyValueStore_);
    step("contactService");
    contactService_ = std::make_shared<MockContactService>();
}

// Goes from the bottom up: the transport, then the function and REST clients over it, then the
// services that are given those clients.
void AppEnvironment::buildLiveServices() {
    http_ = host_.liveHTTP();
    const BackendConfig backend{launch_.config.supabaseUrl(), launch_.config.anonKey()};
    step("functions");
    functions_ = std::make_shared<SupabaseFunctionClient>(backend, http_, sessionManager_, logger_);
    step("rest");
    rest_ = std::make_shared<SupabaseRestClient>(backend, http_, sessionManager_);
    step("authService");
    authService_ = std::make_shared<LiveAuthService>(launch_.config, http_, functions_, logger_);
    step("recordingAPI");
    recordingAPI_ = std::make_shared<LiveRecordingAPI>(functions_, rest_, logger_);
    step("recordingStatusProvider");
    statusProvider_ = std::make_shared<LiveRecordingStatusProvider>(rest_);
    step("uploadWorker");
    uploadWorker_ = UploadWorker::create(chunkStore_, http_, std::make_shared<LiveSignedURLProvider>(launch_.config, http_),
                                         clock_, logger_, {}, sessionManager_);
    step("recorder");
    recorder_ = host_.captureRecorder(uploadWorker_, logger_);
    step("emailChangeService");
    emailChangeService_ = std::make_shared<LiveEmailChangeService>(functions_, rest_);
    step("profileService");
    profileService_ = std::make_shared<LiveProfileService>(rest_, sessionManager_, http_);
    step("templateService");
    templateService_ = std::make_shared<LiveTemplateService>(rest_, functions_);
    step("teamService");
    // The team service asks for the user's id at each call, so it follows a change of user without
    // being rebuilt. It gets no id when signed out or once the session manager is gone.
    const std::weak_ptr<SessionManager> session = sessionManager_;
    teamService_ = std::make_shared<LiveTeamWorkspaceService>(
        rest_,
        [session]() -> std::optional<std::string> {
            const auto manager = session.lock();
            const auto current = manager ? manager->session() : std::nullopt;
            if (!current) return std::nullopt;
            return current->user.id;
        },
        functions_, clock_, std::string(AppEnvironment::webSiteURL));
    step("tipsService");
    tipsService_ = std::make_shared<TipsService>(std::make_shared<LiveTipsBackend>(functions_), keyValueStore_);
    step("updateService");
    std::shared_ptr<UpdateBackend> updates;
    // Without a policy address even the live build uses the mock update backend, which is given
    // the running version.
    if (launch_.updatePolicyURL) {
        updates = std::make_shared<StaticJSONUpdateBackend>(*launch_.updatePolicyURL, http_);
    } else {
        updates = std::make_shared<MockUpdateBackend>(launch_.config.appVersion());
    }
    updateService_ = std::make_shared<UpdateService>(updates, keyValueStore_, launch_.config.appVersion(), clock_);
    step("featureFlags");
    featureFlags_ = std::make_shared<FeatureFlagService>(nullptr, keyValueStore_);
    step("contactService");
    contactService_ = std::make_shared<LiveContactService>(rest_, sessionManager_);
}

void AppEnvironment::wireCoordinator() {
    step("refresher");
    // Held weakly to avoid a ring of owners: the auth service is given the function client, the
    // function client is given the session manager, and the session manager keeps this refresher.
    const std::weak_ptr<AuthService> auth = authService_;
    sessionManager_->setRefresher([auth](const std::string& refreshToken) -> std::expected<AuthSession, AuthFailure> {
        const auto service = auth.lock();
        // A refresh that arrives after the auth service is released ends as a cancelled request.
        if (!service) return std::unexpected(AuthFailure(APIError::cancelled()));
        return service->refresh(refreshToken);
    });

    step("coordinator");
    // The hooks run on the coordinator's worker threads; they hold the services weakly so a
    // late call after shutdown finds nothing rather than a destroyed service.
    RecordingCoordinatorHooks hooks;
    hooks.isUpdateRequired = [updates = std::weak_ptr(updateService_)] {
        const auto service = updates.lock();
        // Checks for updates at each call, on the thread that asks. Once the service is gone the
        // answer is no.
        return service && service->checkForUpdates().isUpdateRequired();
    };
    hooks.currentProfileName = [profiles = std::weak_ptr(profileService_), hasProfiles = profileService_ != nullptr,
                                session = std::weak_ptr(sessionManager_)]() -> std::optional<std::string> {
        if (hasProfiles) {
            if (const auto service = profiles.lock()) {
                if (const auto profile = service->loadProfile()) return profile->fullName;
            }
        }
        const auto manager = session.lock();
        const auto current = manager ? manager->session() : std::nullopt;
        if (!current) return std::nullopt;
        return localPart(current->user.email);
    };
    hooks.currentAccessToken = [session = std::weak_ptr(sessionManager_)]() -> std::optional<std::string> {
        const auto manager = session.lock();
        return manager ? manager->currentAccessToken() : std::nullopt;
    };
    hooks.onFinalizeSuccess = [session = std::weak_ptr(sessionManager_), templates = std::weak_ptr(templateRecents_),
                               recents = std::weak_ptr(recentsStore_), contacts = std::weak_ptr(contactService_)](
                                  const std::optional<std::string>& templateId, const std::vector<std::string>& speakers,
                                  const std::vector<FinalizeRecipient>& recipients) {
        const auto manager = session.lock();
        // Nothing is remembered for a user who has left. Sign-out removes the stored template
        // recents, and a finalise that ends later would otherwise write them back.
        if (!manager || !manager->session()) return;
        if (const auto store = templates.lock()) store->trackUse(templateId);
        if (const auto store = recents.lock()) {
            store->saveSpeakers(speakers);
            // The recents store keeps addresses only; the contact service below receives the whole
            // recipients.
            std::vector<std::string> emails;
            emails.reserve(recipients.size());
            for (const auto& recipient : recipients) emails.push_back(recipient.email);
            store->saveRecipients(emails);
        }
        if (const auto service = contacts.lock()) service->recordUse(recipients);
    };
    // A lost chunk is replaced by silence from the encoder the chunks come from.
    hooks.encodeSilence = [](std::int64_t frames) { return SilentChunk::encode(frames); };
    RecordingCoordinator::Timings timings;
    // The coordinator comes last of the services because it is given most of the others. The hooks
    // are moved in and must not be used after this call.
    coordinator_ = RecordingCoordinator::create(launch_.config, recordingAPI_, recorder_, uploadWorker_, chunkStore_,
                                                recoveryStore_, mappingService_, finalizeService_, diagnostics_, clock_,
                                                logger_, std::move(hooks), timings);
}

void AppEnvironment::wireSession() {
    step("sessionCallbacks");
    // Runs at sign-out and removes what belongs to the user: cached tips, template recents and the
    // loaded team. The values are removed by key, without going through the services that wrote
    // them.
    sessionManager_->onSignOut([store = std::weak_ptr(keyValueStore_), team = std::weak_ptr(teamCenter_)] {
        if (const auto values = store.lock()) {
            values->removeValue(TipsService::cacheKey);
            values->removeValue(TemplateRecentsStore::storageKey);
        }
        if (const auto center = team.lock()) center->clear();
    });
    // Shared because the callback outlives this method, and every copy of the callback must see
    // the same last user.
    auto box = std::make_shared<LastUserIdBox>();
    // Starts from the stored session, so a different user at the first change after launch is
    // noticed too.
    if (const auto stored = sessionManager_->session()) box->value = stored->user.id;
    sessionManager_->onChange([box, uploader = std::weak_ptr(uploadWorker_),
                               team = std::weak_ptr(teamCenter_)](const SessionManager::State& state) {
        const auto worker = uploader.lock();
        if (!state.session) {
            // Uploads lose their token, but the box keeps the last user, so a later sign-in can
            // still be compared with the one before.
            if (worker) worker->updateAuthToken(std::nullopt);
            return;
        }
        // Comes before the comparison because a refreshed token for the same user must reach the
        // uploads as well.
        if (worker) worker->updateAuthToken(state.session->accessToken);
        std::optional<std::string> previous;
        {
            std::lock_guard guard(box->lock);
            // Reading the old id and storing the new one happen under one lock, so each change is
            // compared with the one just before it. The lock is released before the team center is
            // called, so no foreign code runs while it is held.
            previous = std::exchange(box->value, state.session->user.id);
        }
        // From user A to B the team data is cleared. From A to A, as with a new token, or from
        // nobody to A, it stays.
        if (previous && *previous != state.session->user.id) {
            if (const auto center = team.lock()) center->clear();
        }
    });
}

QuitStage AppEnvironment::quitStage() const {
    // Needs the coordinator, which exists from the end of construction until the destructor
    // releases it.
    return quitStageFor(coordinator_->phase(), coordinator_->canRetryFinalize());
}

void AppEnvironment::shutdown() {
    // The flag is set before any work, so a second call, such as the destructor's after an
    // explicit shutdown, does nothing. It is a plain bool, which is why calls belong on one
    // thread.
    if (shutDown_) return;
    shutDown_ = true;
    step("shutdown:recorder");
    // A capture still running is paused: its last chunk goes to disk and the recovery record
    // says paused, so the next launch offers the recording again.
    if (isCapturing(coordinator_->phase())) {
        coordinator_->pauseRecording();
    }
    // The coordinator's own tasks end here, on the quit's side: a stop the pause limit started a
    // moment ago finishes its capture and writes its record before the process goes.
    step("shutdown:coordinator");
    // Ends before the mapping and finalise services are aborted and the upload worker stops, since
    // the coordinator was given all three and its last tasks may still need them.
    coordinator_->endTasks();
    step("shutdown:mapping");
    mappingService_->abort();
    step("shutdown:finalize");
    finalizeService_->abort();
    step("shutdown:teamCenter");
    teamCenter_->clear();
    step("shutdown:uploadWorker");
    // Stopped after the pause and the coordinator's tasks, so the last chunk is written before its
    // uploader goes.
    uploadWorker_->shutdown();
    step("shutdown:sessionStore");
    // Only a background store has writes waiting. With any other store from the host the cast
    // gives null and there is nothing to flush. It comes last so that session changes made during
    // the earlier steps are included.
    if (const auto background = std::dynamic_pointer_cast<BackgroundSessionStore>(sessionStore_)) {
        // A keyring that waits on a prompt nobody answers must not keep the app from quitting.
        if (!background->flush(std::chrono::seconds(5))) {
            logger_->error("session store did not answer in time at quit — the last session change was not stored");
        }
    }
}

AppEnvironment::~AppEnvironment() {
    // Work must have stopped before the first release, because shutdown uses the coordinator and
    // several services without checking for null.
    shutdown();
    // Released in the reverse order of construction.
    coordinator_.reset();
    // Each reset drops only this class's reference; an object goes when its last holder does.
    // Users are released before what they use, so a new service belongs above the ones it is
    // given.
    finalizeService_.reset();
    mappingService_.reset();
    teamCenter_.reset();
    contactService_.reset();
    featureFlags_.reset();
    updateService_.reset();
    tipsService_.reset();
    teamService_.reset();
    templateService_.reset();
    profileService_.reset();
    emailChangeService_.reset();
    recorder_.reset();
    uploadWorker_.reset();
    recordingAPI_.reset();
    authService_.reset();
    // With mock services this is the second reference to the auth service, so both must be
    // dropped. In the live build it is empty and the reset does nothing.
    mockAuthService_.reset();
    rest_.reset();
    functions_.reset();
    http_.reset();
    statusProvider_.reset();
    mockBackend_.reset();
    recentsStore_.reset();
    templateRecents_.reset();
    diagnostics_.reset();
    activityCenter_.reset();
    recoveryStore_.reset();
    chunkStore_.reset();
    // Released after the services that were given it. Its callbacks hold weak pointers and so do
    // not keep the uploader, team center or auth service alive.
    sessionManager_.reset();
    sessionStore_.reset();
    // The host still holds the same store, so it lives until the remaining members are destroyed
    // after this body.
    keyValueStore_.reset();
    prepareCache_.reset();
    // Goes last here because stores, clients and services were given it and may still log while
    // they are released.
    logger_.reset();
}

}  // namespace kavrel
