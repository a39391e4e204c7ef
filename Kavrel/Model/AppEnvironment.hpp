#pragma once

#include "Kavrel/Model/BackendMode.hpp"
#include "Kavrel/Model/LaunchConfiguration.hpp"
#include "Kavrel/Model/PropertyList.hpp"
#include "Kavrel/Model/QuitStage.hpp"
#include "KavrelCore/Support/AppConfig.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

class AudioSystem;

class AuthService;
class BackgroundSessionStore;
class ChunkStore;
class Clock;
class ContactService;
class CoreLogger;
class DashboardActivityCenter;
class DiagnosticsCollector;
class EmailChangeService;
class FeatureFlagService;
class FinalizeService;
class HTTPClient;
class KeyValueStore;
class MockAuthService;
class MockBackend;
class NativeRecorder;
class OAuthPrepareCache;
class ProfileService;
class RecentsStore;
class RecordingAPI;
class RecordingCoordinator;
class RecordingStatusProviding;
class RecoveryStore;
class SessionManager;
class SessionStore;
class SpeakerMappingService;
class SupabaseFunctionClient;
class SupabaseRestClient;
class TeamCenter;
class TeamWorkspaceService;
class TemplateRecentsStore;
class TemplateService;
class TipsService;
class UpdateService;
class UploadWorker;

/// The composition root: builds every service once, in a fixed order, with either the live
/// services over the hosted backend or the mock services of the in-process backend, wires them
/// to each other and owns them for the life of the process. Nothing else knows which set runs.
///
/// Built on the UI thread before the application model. `shutdown()` stops what runs in the
/// background (a live capture is paused with its last chunk written, uploads, loads and
/// waits) before anything is destroyed; the destructor calls it when nobody did.
class AppEnvironment {
public:
    /// The product's web site: organisation join addresses are its "join/" page, the
    /// organisation portal its "team" page.
    static constexpr std::string_view webSiteURL = "https://kavrey.nl";

    using Mode = BackendMode;

    /// What the environment takes from the process: the desktop's own by default, stand-ins
    /// in tests.
    struct Host {
        PropertyList propertyList;
        LaunchConfiguration::Lookup environment;
        /// The user's data folder ($XDG_DATA_HOME); the application's data folder lies below.
        std::filesystem::path dataHome;
        /// The user defaults: the process's one preferences store (two stores over one file
        /// would drop each other's keys).
        std::shared_ptr<KeyValueStore> userDefaults;
        std::shared_ptr<Clock> clock;
        /// The store of the signed-in session, given the secret item's service name.
        std::function<std::shared_ptr<SessionStore>(const std::string& service)> sessionStore;
        /// The HTTP transport of the live services.
        std::function<std::shared_ptr<HTTPClient>()> liveHTTP;
        /// The process's one connection to the sound server, shared by the recorder, meeting
        /// detection, the device watcher and the audio test; absent where nothing records.
        std::shared_ptr<AudioSystem> audio;
        /// The capture recorder over the audio system.
        std::function<std::shared_ptr<NativeRecorder>(std::shared_ptr<UploadWorker>, std::shared_ptr<CoreLogger>)>
            captureRecorder;
        /// Told the name of every construction and shutdown step, in order.
        std::function<void(std::string_view step)> trace;

        /// The process environment, the bundled property list, the XDG folders, the Secret
        /// Service, libcurl and the PulseAudio recorder.
        static Host desktop();
        /// The same, with the bundled property list already read.
        static Host desktop(PropertyList bundled);
        /// The desktop's store of the session under `service`: the Secret Service, its blocking
        /// calls on a worker of their own.
        static std::shared_ptr<BackgroundSessionStore> desktopSessionStore(const std::string& service);
    };

    /// The mode from the process environment and the bundled property list.
    static Mode detectMode();
    static Mode detectMode(const Host& host);

    explicit AppEnvironment(Mode mode, Host host = Host::desktop());
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    /// Pauses a capture that still runs (its last chunk and the recovery record written), ends
    /// the speaker lookup, the finalise wait, team loads and uploads, and writes the session
    /// store's last change. Safe to call more than once; call it on the UI thread.
    void shutdown();

    /// What a quit would do to the recording of the moment: between its start and its
    /// hand-over to the backend, quitting needs the user's word.
    QuitStage quitStage() const;

    Mode mode() const { return launch_.mode; }
    /// True when the mock services run (also in live mode with an incomplete configuration).
    bool usesMockServices() const { return launch_.mockServices; }
    const AppConfig& config() const { return launch_.config; }
    const std::filesystem::path& dataFolder() const { return launch_.dataFolder; }
    /// The secret item's service name of the stored session.
    const std::string& sessionService() const { return launch_.sessionService; }
    /// The update feed the software updater reads; none without a usable one.
    const std::optional<std::string>& updateFeedURL() const { return launch_.updateFeedURL; }
    const PropertyList& propertyList() const { return host_.propertyList; }
    /// The process environment as the environment reads it.
    std::optional<std::string> environmentValue(const std::string& name) const { return host_.environment(name); }
    const std::shared_ptr<AudioSystem>& audioSystem() const { return host_.audio; }

    const std::shared_ptr<Clock>& clock() const { return clock_; }
    const std::shared_ptr<CoreLogger>& logger() const { return logger_; }
    const std::shared_ptr<OAuthPrepareCache>& prepareCache() const { return prepareCache_; }
    const std::shared_ptr<KeyValueStore>& keyValueStore() const { return keyValueStore_; }
    const std::shared_ptr<SessionManager>& sessionManager() const { return sessionManager_; }
    const std::shared_ptr<ChunkStore>& chunkStore() const { return chunkStore_; }
    const std::shared_ptr<RecoveryStore>& recoveryStore() const { return recoveryStore_; }
    const std::shared_ptr<DashboardActivityCenter>& activityCenter() const { return activityCenter_; }
    const std::shared_ptr<DiagnosticsCollector>& diagnostics() const { return diagnostics_; }
    const std::shared_ptr<TemplateRecentsStore>& templateRecents() const { return templateRecents_; }
    const std::shared_ptr<RecentsStore>& recentsStore() const { return recentsStore_; }
    /// The shared mock state; null with the live services.
    const std::shared_ptr<MockBackend>& mockBackend() const { return mockBackend_; }
    const std::shared_ptr<RecordingStatusProviding>& recordingStatusProvider() const { return statusProvider_; }
    const std::shared_ptr<SupabaseFunctionClient>& functions() const { return functions_; }
    const std::shared_ptr<SupabaseRestClient>& rest() const { return rest_; }
    const std::shared_ptr<AuthService>& authService() const { return authService_; }
    const std::shared_ptr<RecordingAPI>& recordingAPI() const { return recordingAPI_; }
    const std::shared_ptr<UploadWorker>& uploadWorker() const { return uploadWorker_; }
    const std::shared_ptr<NativeRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<EmailChangeService>& emailChangeService() const { return emailChangeService_; }
    /// Null with the mock services.
    const std::shared_ptr<ProfileService>& profileService() const { return profileService_; }
    const std::shared_ptr<TemplateService>& templateService() const { return templateService_; }
    const std::shared_ptr<TeamWorkspaceService>& teamService() const { return teamService_; }
    const std::shared_ptr<TipsService>& tipsService() const { return tipsService_; }
    const std::shared_ptr<UpdateService>& updateService() const { return updateService_; }
    const std::shared_ptr<FeatureFlagService>& featureFlags() const { return featureFlags_; }
    const std::shared_ptr<ContactService>& contactService() const { return contactService_; }
    const std::shared_ptr<TeamCenter>& teamCenter() const { return teamCenter_; }
    const std::shared_ptr<SpeakerMappingService>& mappingService() const { return mappingService_; }
    const std::shared_ptr<FinalizeService>& finalizeService() const { return finalizeService_; }
    const std::shared_ptr<RecordingCoordinator>& coordinator() const { return coordinator_; }

private:
    void step(std::string_view name) const;
    void buildMockServices();
    void buildLiveServices();
    void wireCoordinator();
    void wireSession();

    Host host_;
    LaunchConfiguration launch_;
    bool shutDown_ = false;

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<CoreLogger> logger_;
    std::shared_ptr<OAuthPrepareCache> prepareCache_;
    std::shared_ptr<KeyValueStore> keyValueStore_;
    std::shared_ptr<SessionStore> sessionStore_;
    std::shared_ptr<SessionManager> sessionManager_;
    std::shared_ptr<ChunkStore> chunkStore_;
    std::shared_ptr<RecoveryStore> recoveryStore_;
    std::shared_ptr<DashboardActivityCenter> activityCenter_;
    std::shared_ptr<DiagnosticsCollector> diagnostics_;
    std::shared_ptr<TemplateRecentsStore> templateRecents_;
    std::shared_ptr<RecentsStore> recentsStore_;
    std::shared_ptr<MockBackend> mockBackend_;
    std::shared_ptr<MockAuthService> mockAuthService_;
    std::shared_ptr<RecordingStatusProviding> statusProvider_;
    std::shared_ptr<HTTPClient> http_;
    std::shared_ptr<SupabaseFunctionClient> functions_;
    std::shared_ptr<SupabaseRestClient> rest_;
    std::shared_ptr<AuthService> authService_;
    std::shared_ptr<RecordingAPI> recordingAPI_;
    std::shared_ptr<UploadWorker> uploadWorker_;
    std::shared_ptr<NativeRecorder> recorder_;
    std::shared_ptr<EmailChangeService> emailChangeService_;
    std::shared_ptr<ProfileService> profileService_;
    std::shared_ptr<TemplateService> templateService_;
    std::shared_ptr<TeamWorkspaceService> teamService_;
    std::shared_ptr<TipsService> tipsService_;
    std::shared_ptr<UpdateService> updateService_;
    std::shared_ptr<FeatureFlagService> featureFlags_;
    std::shared_ptr<ContactService> contactService_;
    std::shared_ptr<TeamCenter> teamCenter_;
    std::shared_ptr<SpeakerMappingService> mappingService_;
    std::shared_ptr<FinalizeService> finalizeService_;
    std::shared_ptr<RecordingCoordinator> coordinator_;
};

}  // namespace kavrel
