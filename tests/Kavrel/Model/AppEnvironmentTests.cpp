#include "EnvironmentFixture.hpp"

#include "KavrelCore/Auth/AuthService.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackend.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"
#include "KavrelCore/Templates/TemplateRecentsStore.hpp"
#include "KavrelCore/Tips/TipsService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

using namespace kavrel;

namespace {

/// A step and the steps it needs done before it: what its service is built over, or what a
/// closure it takes holds (weakly, so it must exist by then).
struct Need {
    const char* step;
    std::vector<const char*> before;
};

/// What every service set needs, whichever it is.
const std::vector<Need> commonNeeds = {
    {"chunkStore", {"dataFolder"}},
    {"recoveryStore", {"dataFolder"}},
    {"activityCenter", {"dataFolder"}},
    {"templateRecents", {"keyValueStore"}},
    {"recentsStore", {"keyValueStore"}},
    {"functions", {"config", "sessionManager"}},
    {"rest", {"config", "sessionManager"}},
    {"uploadWorker", {"config", "chunkStore"}},
    // Every chunk goes to the upload worker before the recorder announces it.
    {"recorder", {"uploadWorker"}},
    {"tipsService", {"keyValueStore"}},
    {"updateService", {"keyValueStore", "config"}},
    {"featureFlags", {"keyValueStore"}},
    {"teamCenter", {"teamService", "templateService"}},
    {"mappingService", {"recordingAPI"}},
    {"finalizeService", {"recordingAPI"}},
    {"refresher", {"sessionManager", "authService"}},
    {"coordinator",
     {"config", "recordingAPI", "recorder", "uploadWorker", "chunkStore", "recoveryStore", "mappingService",
      "finalizeService", "diagnostics",
      // the hooks: the update check, the profile name, the token, what a finalise remembers
      "updateService", "profileService", "sessionManager", "templateRecents", "recentsStore", "contactService"}},
    // A new session's token goes to the upload worker, and another user clears the team picture.
    {"sessionCallbacks", {"sessionManager", "keyValueStore", "teamCenter", "uploadWorker", "coordinator"}},
};

const std::vector<Need> mockNeeds = {
    {"recordingStatusProvider", {"mockBackend"}},
    {"functions", {"mockBackend"}},
    {"rest", {"mockBackend"}},
    {"recordingAPI", {"mockBackend"}},
    {"uploadWorker", {"mockBackend"}},
    {"emailChangeService", {"mockBackend"}},
};

const std::vector<Need> liveNeeds = {
    {"authService", {"functions"}},
    {"recordingAPI", {"functions", "rest"}},
    {"recordingStatusProvider", {"rest"}},
    {"emailChangeService", {"functions", "rest"}},
    {"profileService", {"rest"}},
    {"templateService", {"rest", "functions"}},
    {"teamService", {"rest", "functions"}},
    {"tipsService", {"functions"}},
    {"contactService", {"rest"}},
};

/// Checks the build and shutdown steps an environment took: each step once, the logger before
/// everything (all of it may log), every need met, the session callbacks last; at shutdown the
/// capture first (its last chunk reaches the upload worker before that stops) and the session
/// store last (a change made while shutting down is still written).
void expectOrder(const std::vector<std::string>& steps, const std::vector<Need>& setNeeds) {
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_TRUE(at.emplace(steps[i], i).second) << steps[i] << " taken twice";
    }
    const auto position = [&](const std::string& step) -> std::optional<std::size_t> {
        const auto found = at.find(step);
        if (found == at.end()) return std::nullopt;
        return found->second;
    };
    const auto before = [&](const std::string& earlier, const std::string& later) {
        const auto first = position(earlier);
        const auto second = position(later);
        ASSERT_TRUE(first) << earlier << " never taken";
        ASSERT_TRUE(second) << later << " never taken";
        EXPECT_LT(*first, *second) << earlier << " must come before " << later;
    };
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "logger");
    for (const auto* needs : {&commonNeeds, &setNeeds}) {
        for (const Need& need : *needs) {
            for (const char* earlier : need.before) before(earlier, need.step);
        }
    }
    const auto shutdownStart =
        std::find_if(steps.begin(), steps.end(), [](const std::string& step) { return step.starts_with("shutdown:"); });
    ASSERT_NE(shutdownStart, steps.end()) << "no shutdown";
    EXPECT_EQ(*std::prev(shutdownStart), "sessionCallbacks");
    EXPECT_EQ(*shutdownStart, "shutdown:recorder");
    EXPECT_EQ(steps.back(), "shutdown:sessionStore");
    for (const char* step : {"shutdown:mapping", "shutdown:finalize", "shutdown:teamCenter", "shutdown:uploadWorker"}) {
        EXPECT_TRUE(position(step)) << step << " never taken";
    }
    // Nothing is built once the shutdown has begun.
    EXPECT_TRUE(std::all_of(shutdownStart, steps.end(),
                            [](const std::string& step) { return step.starts_with("shutdown:"); }));
}

}  // namespace

TEST(AppEnvironment, MockSetIsBuiltAndShutDownInOrder) {
    test::TestHost testHost;
    testHost.variables["KAVREL_RECORDER"] = "mock";
    {
        AppEnvironment environment(AppEnvironment::Mode::mock, testHost.host());
        EXPECT_TRUE(environment.usesMockServices());
        EXPECT_NE(environment.mockBackend(), nullptr);
        EXPECT_NE(environment.profileService(), nullptr);
        EXPECT_EQ(environment.dataFolder(), testHost.folder.path() / "data" / "Kavrey" / "Mock");
        EXPECT_TRUE(std::filesystem::is_directory(environment.dataFolder()));
        EXPECT_EQ(std::filesystem::status(environment.dataFolder()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        EXPECT_EQ(environment.sessionService(), "com.kavrey.mac.session.mock");
        environment.shutdown();
        environment.shutdown();  // a second call does nothing
    }
    expectOrder(testHost.steps, mockNeeds);
}

TEST(AppEnvironment, LiveSetIsBuiltAndShutDownInOrder) {
    test::TestHost testHost;
    testHost.plist = {{"SUPABASE_URL", "https://abc.supabase.co"}, {"SUPABASE_ANON_KEY", "anon"}};
    {
        AppEnvironment environment(AppEnvironment::detectMode(testHost.host()), testHost.host());
        EXPECT_EQ(environment.mode(), AppEnvironment::Mode::live);
        EXPECT_FALSE(environment.usesMockServices());
        EXPECT_EQ(environment.mockBackend(), nullptr);
        EXPECT_NE(environment.profileService(), nullptr);
        EXPECT_EQ(environment.config().supabaseUrl(), "https://abc.supabase.co");
        EXPECT_EQ(environment.dataFolder(), testHost.folder.path() / "data" / "Kavrey");
        EXPECT_EQ(environment.sessionService(), "com.kavrey.mac.session");
    }  // the destructor shuts down
    expectOrder(testHost.steps, liveNeeds);
    EXPECT_EQ(std::count(testHost.steps.begin(), testHost.steps.end(), "mockBackend"), 0);
}

TEST(AppEnvironment, MockServicesNeverTouchTheLiveSessionOrFolder) {
    test::TestHost testHost;
    // A live backend whose host says mock: the mock services run, and so they keep to the mock
    // item and folder even though the mode word is live.
    testHost.plist = {{"SUPABASE_URL", "https://mock.kavrey.example"}, {"SUPABASE_ANON_KEY", "anon"}};
    testHost.storeFor("com.kavrey.mac.session")->save(test::sessionFor("real-user"));
    AppEnvironment environment(AppEnvironment::Mode::live, testHost.host());
    EXPECT_TRUE(environment.usesMockServices());
    EXPECT_EQ(environment.sessionManager()->session(), std::nullopt);

    auto signedIn = environment.authService()->signIn(MockAuthService::demoEmail,
                                                      MockBackendSettings::fromEnvironment([](const std::string&) {
                                                          return std::optional<std::string>();
                                                      }).demoPassword);
    ASSERT_TRUE(signedIn.has_value());
    environment.sessionManager()->install(*signedIn);
    EXPECT_EQ(testHost.storeFor("com.kavrey.mac.session")->load()->user.id, "real-user");
    EXPECT_EQ(testHost.storeFor("com.kavrey.mac.session.mock")->load()->user.id, signedIn->user.id);
    EXPECT_EQ(environment.dataFolder(), testHost.folder.path() / "data" / "Kavrey" / "Mock");
    EXPECT_FALSE(std::filesystem::exists(testHost.folder.path() / "data" / "Kavrey" / "active_recording.json"));
}

TEST(AppEnvironment, SessionCallbacksHandOverTokensAndClearWhatBelongsToTheUser) {
    test::TestHost testHost;
    testHost.variables["KAVREL_RECORDER"] = "mock";
    AppEnvironment environment(AppEnvironment::Mode::mock, testHost.host());
    const auto& session = environment.sessionManager();
    const auto& team = environment.teamCenter();

    session->install(test::sessionFor("user-a"));
    ASSERT_TRUE(team->refresh(true).has_value());
    // A refresh of the same user's session keeps the team picture.
    session->install(test::sessionFor("user-a"));
    EXPECT_TRUE(team->snapshot().has_value());

    environment.keyValueStore()->setString("cached", TipsService::cacheKey);
    environment.keyValueStore()->setString("recent", TemplateRecentsStore::storageKey);
    session->signOut();
    EXPECT_FALSE(team->snapshot().has_value());
    EXPECT_EQ(environment.keyValueStore()->stringForKey(TipsService::cacheKey), std::nullopt);
    EXPECT_EQ(environment.keyValueStore()->stringForKey(TemplateRecentsStore::storageKey), std::nullopt);

    // The box still names user A, so user B signing in clears the picture loaded meanwhile.
    ASSERT_TRUE(team->refresh(true).has_value());
    session->install(test::sessionFor("user-b"));
    EXPECT_FALSE(team->snapshot().has_value());
}

TEST(AppEnvironment, ShutdownPausesALiveRecordingWithItsRecordWritten) {
    test::TestHost testHost;
    testHost.variables["KAVREL_RECORDER"] = "mock";
    AppEnvironment environment(AppEnvironment::Mode::mock, testHost.host());
    auto signedIn = environment.authService()->signIn(MockAuthService::demoEmail,
                                                      MockBackendSettings{}.demoPassword);
    ASSERT_TRUE(signedIn.has_value());
    environment.sessionManager()->install(*signedIn);
    const auto& coordinator = environment.coordinator();
    coordinator->sessionDidSignIn();
    PreflightContext context;
    context.user = signedIn->user;
    context.userName = "Demo";
    context.meetingName = "Weekstart";
    context.microphoneDeviceId = "mock-mic-builtin";
    coordinator->startRecording(context);
    ASSERT_EQ(coordinator->phase(), RecordingPhase::recording);

    environment.shutdown();
    EXPECT_TRUE(environment.recorder()->runtimeState().userPaused);
    const auto record = FileRecoveryStore(environment.dataFolder()).load();
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->isPaused);
    EXPECT_EQ(record->recordingId, coordinator->currentRecordingId());
}
