/*
 * Builds the application's environment on a test host and checks it from three sides: the order in
 * which its parts are built and shut down, the separation of mock data from live data, and what
 * happens to user data on sign-in, sign-out and shutdown. The host supplies variables, property
 * list values, a folder and session stores, and its step list shows what the environment did. The
 * order tests join shared step lists with one list per mode and compare the result with that
 * record.
 */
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

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kavrel;
using ::testing::ElementsAreArray;

namespace {

// Both modes must begin with these steps in exactly this order. The comparison goes position by
// position, so a part that is added, dropped or moved in the environment needs the same change
// here.
const std::vector<std::string> commonHead = {"logger",      "prepareCache",   "dataFolder",     "config",
                                             "keyValueStore", "sessionManager", "chunkStore",     "recoveryStore",
                                             "activityCenter", "diagnostics",   "templateRecents", "recentsStore"};
// These steps follow the mode's own set in both modes, and the session callbacks come last, once
// the coordinator and team centre are built.
const std::vector<std::string> commonTail = {"teamCenter", "mappingService", "finalizeService", "refresher",
                                             "coordinator", "sessionCallbacks"};
// Shutdown is expected to begin with the recorder and end with the session store, whichever mode
// was built.
const std::vector<std::string> shutdownSteps = {"shutdown:recorder", "shutdown:mapping", "shutdown:finalize",
                                                "shutdown:teamCenter", "shutdown:uploadWorker",
                                                "shutdown:sessionStore"};

// Appends the lists in the order given and keeps duplicates, so a step recorded twice cannot match
// a list that names it once.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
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
        // Only the owner may enter the folder. The mask keeps the nine permission bits, so a
        // folder made with 0755 would fail against the expected 0700.
        EXPECT_EQ(std::filesystem::status(environment.dataFolder()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        EXPECT_EQ(environment.sessionService(), "com.kavrey.mac.session.mock");
        environment.shutdown();
        environment.shutdown();  // a second call does nothing
    }
    // The mock backend comes first here and the status provider straight after it, while the live
    // set has no backend step and builds the provider after the recording API.
    const std::vector<std::string> mockSet = {
        "mockBackend",        "recordingStatusProvider", "functions",       "rest",
        "authService",        "recordingAPI",            "uploadWorker",    "recorder",
        "emailChangeService", "profileService",          "templateService", "teamService",
        "tipsService",        "updateService",           "featureFlags",    "contactService"};
    // Compared after the scope has closed, so the destructor has run too. The shutdown steps are
    // expected once, which means neither the second call nor the destructor may add any.
    EXPECT_THAT(testHost.steps, ElementsAreArray(joined({commonHead, mockSet, commonTail, shutdownSteps})));
}

TEST(AppEnvironment, LiveSetIsBuiltAndShutDownInOrder) {
    test::TestHost testHost;
    testHost.plist = {{"SUPABASE_URL", "https://abc.supabase.co"}, {"SUPABASE_ANON_KEY", "anon"}};
    {
        // The mode is detected from the host here, not passed in by hand: with both property list
        // values present and no variables set by the test, the answer must be live.
        AppEnvironment environment(AppEnvironment::detectMode(testHost.host()), testHost.host());
        EXPECT_EQ(environment.mode(), AppEnvironment::Mode::live);
        EXPECT_FALSE(environment.usesMockServices());
        EXPECT_EQ(environment.mockBackend(), nullptr);
        EXPECT_NE(environment.profileService(), nullptr);
        EXPECT_EQ(environment.config().supabaseUrl(), "https://abc.supabase.co");
        EXPECT_EQ(environment.dataFolder(), testHost.folder.path() / "data" / "Kavrey");
        EXPECT_EQ(environment.sessionService(), "com.kavrey.mac.session");
    }  // the destructor shuts down
    // Nothing in this test calls shutdown, so the shutdown steps that follow this set can only
    // come from the destructor.
    const std::vector<std::string> liveSet = {
        "functions",       "rest",           "authService",   "recordingAPI",       "recordingStatusProvider",
        "uploadWorker",    "recorder",       "emailChangeService", "profileService", "templateService",
        "teamService",     "tipsService",    "updateService", "featureFlags",       "contactService"};
    EXPECT_THAT(testHost.steps, ElementsAreArray(joined({commonHead, liveSet, commonTail, shutdownSteps})));
}

TEST(AppEnvironment, MockServicesNeverTouchTheLiveSessionOrFolder) {
    test::TestHost testHost;
    // A live backend whose host says mock: the mock services run, and so they keep to the mock
    // item and folder even though the mode word is live.
    testHost.plist = {{"SUPABASE_URL", "https://mock.kavrey.example"}, {"SUPABASE_ANON_KEY", "anon"}};
    // Stored before the environment is built. An environment that read the live item would start
    // with this user signed in, which the empty session below rules out.
    testHost.storeFor("com.kavrey.mac.session")->save(test::sessionFor("real-user"));
    AppEnvironment environment(AppEnvironment::Mode::live, testHost.host());
    EXPECT_TRUE(environment.usesMockServices());
    EXPECT_EQ(environment.sessionManager()->session(), std::nullopt);

    // The lookup answers nothing for every name, so the demo password is the built-in default
    // whatever variables the test process was started with.
    auto signedIn = environment.authService()->signIn(MockAuthService::demoEmail,
                                                      MockBackendSettings::fromEnvironment([](const std::string&) {
                                                          return std::optional<std::string>();
                                                      }).demoPassword);
    ASSERT_TRUE(signedIn.has_value());
    environment.sessionManager()->install(*signedIn);
    // After the sign-in the live item must still hold the earlier user, while the new session has
    // gone to the mock item.
    EXPECT_EQ(testHost.storeFor("com.kavrey.mac.session")->load()->user.id, "real-user");
    EXPECT_EQ(testHost.storeFor("com.kavrey.mac.session.mock")->load()->user.id, signedIn->user.id);
    EXPECT_EQ(environment.dataFolder(), testHost.folder.path() / "data" / "Kavrey" / "Mock");
    // The live folder is the parent of the mock one and so exists anyway. The check is therefore
    // for a recovery record lying directly in it.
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

    // Both values are planted by hand under the keys the services use, so finding them gone after
    // the sign-out shows that they were cleared and not merely never written.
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

// Signs in, starts a recording on the mock recorder and shuts the environment down in the middle
// of it, then checks the pause both in the recorder's state and in the record on disk.
TEST(AppEnvironment, ShutdownPausesALiveRecordingWithItsRecordWritten) {
    test::TestHost testHost;
    testHost.variables["KAVREL_RECORDER"] = "mock";
    AppEnvironment environment(AppEnvironment::Mode::mock, testHost.host());
    auto signedIn = environment.authService()->signIn(MockAuthService::demoEmail,
                                                      MockBackendSettings{}.demoPassword);
    ASSERT_TRUE(signedIn.has_value());
    environment.sessionManager()->install(*signedIn);
    const auto& coordinator = environment.coordinator();
    // The test tells the coordinator about the sign-in itself, after the session is installed and
    // before a recording is started.
    coordinator->sessionDidSignIn();
    PreflightContext context;
    context.user = signedIn->user;
    context.userName = "Demo";
    context.meetingName = "Weekstart";
    context.microphoneDeviceId = "mock-mic-builtin";
    coordinator->startRecording(context);
    // Without a running recording the checks after the shutdown would say nothing about pausing
    // one, so the test stops here if the start failed.
    ASSERT_EQ(coordinator->phase(), RecordingPhase::recording);

    // Called explicitly and not left to the destructor, because the recorder and coordinator are
    // still questioned afterwards.
    environment.shutdown();
    EXPECT_TRUE(environment.recorder()->runtimeState().userPaused);
    // A separate store opened on the same folder reads the record back, so the result does not
    // depend on anything the environment's own store holds in memory.
    const auto record = FileRecoveryStore(environment.dataFolder()).load();
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->isPaused);
    // Ties the record to the recording started above, since a paused record with another id would
    // pass the check before this one.
    EXPECT_EQ(record->recordingId, coordinator->currentRecordingId());
}
