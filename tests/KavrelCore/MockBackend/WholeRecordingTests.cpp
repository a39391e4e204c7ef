/*
 * Runs the coordinator with the mock services from sign-in to a delivered report, without a real
 * backend. The recorder's chunks pass through the chunk store and upload worker to the mock
 * backend, whose state and files the tests then inspect. The services share one manual clock, and
 * the test thread must keep moving it, because background work that sleeps on it makes no progress
 * otherwise. The second test repeats a shorter session while the proxy settings point at a local
 * listener, and checks that nothing connected to it.
 */
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackend.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Mocks/MockContactService.hpp"
#include "KavrelCore/Mocks/MockRecorder.hpp"
#include "KavrelCore/Mocks/MockRecordingAPI.hpp"
#include "KavrelCore/Mocks/MockRecordingStatusProvider.hpp"
#include "KavrelCore/Mocks/MockSignedURLProvider.hpp"
#include "KavrelCore/Mocks/MockTeamService.hpp"
#include "KavrelCore/Mocks/MockTemplateService.hpp"
#include "KavrelCore/Mocks/MockTipsBackend.hpp"
#include "KavrelCore/Mocks/MockUpdateBackend.hpp"
#include "KavrelCore/Mocks/MockUploadHTTPClient.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/DashboardActivityCenter.hpp"
#include "KavrelCore/Recording/DiagnosticsCollector.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Recording/FinalizeService.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Recording/SpeakerMappingService.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "KavrelCore/Support/AppConfig.hpp"

#include "DrivenClock.hpp"
#include "tests/support/TemporaryFolder.hpp"
#include "tests/KavrelCore/Team/LogoFixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <future>
#include <iterator>
#include <thread>

using namespace kavrel;
using Phase = RecordingPhase;

namespace {

const Date wholeRecordingStart = Date{} + std::chrono::seconds(1'760'000'000);

/// A failed upload fails for good at once, so only the server's chunk list brings it back.
UploadWorker::Config oneAttemptEach() {
    UploadWorker::Config config;
    config.maxUploadAttempts = 1;
    return config;
}

/// Cuts the process off the network: every proxy setting libcurl reads names a local port that
/// accepts connections and never answers, and counts them. Restores the settings at the end.
class NetworkCutOff {
public:
    NetworkCutOff() {
        // The socket is non-blocking so that `connections()` can drain what is waiting and return
        // instead of hanging on an empty queue.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is still zero at the bind, so the system picks a free one. `getsockname` writes
        // the chosen port back into `address`, from which the proxy address is built.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listener for the proxy";
        }
        const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        // Only the lower-case form of `http_proxy` is listed because libcurl ignores the
        // upper-case one.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) set(name, proxy.c_str());
        // These two are removed because a host listed in them would bypass the proxy and its
        // connection would go uncounted.
        for (const char* name : {"no_proxy", "NO_PROXY"}) set(name, nullptr);
    }
    ~NetworkCutOff() {
        // A variable that did not exist before is unset again instead of being left empty, because
        // those are two different states for a reader of the environment.
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        ::close(listener_);
    }

    /// Connections that reached the proxy so far.
    int connections() {
        // The kernel completes connections into the listen queue by itself, so clients get through
        // even though nothing accepts them until this call. The loop empties the queue and adds to
        // a running total, so a later call returns the sum since construction, not just the new
        // ones.
        while (true) {
            const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0) break;
            ::close(accepted);
            ++connections_;
        }
        return connections_;
    }

private:
    void set(const char* name, const char* value) {
        // The old value is copied into a string before the variable changes, because the pointer
        // from `getenv` may become invalid after `setenv`.
        const char* before = std::getenv(name);
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    int listener_ = -1;
    int connections_ = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// The services of mock mode as the composition root puts them together, with one manual clock
/// for every wait and every date, and the coordinator over them.
class MockModeRecording : public ::testing::Test {
protected:
    // Members are built from top to bottom and destroyed in reverse. The folder comes first
    // because the backend, the chunk store and the coordinator's files live below it, and it is
    // removed after the other members have let go of their objects.
    test::TemporaryFolder folder;
    std::shared_ptr<test::DrivenClock> clock = std::make_shared<test::DrivenClock>(wholeRecordingStart);
    std::shared_ptr<CoreLogger> logger = std::make_shared<CoreLogger>(clock, 2000);
    MockBackendSettings settings;
    std::shared_ptr<MockBackend> backend = std::make_shared<MockBackend>(clock, folder.path() / "mock_storage", clock);
    std::shared_ptr<MockUploadHTTPClient> http = std::make_shared<MockUploadHTTPClient>(backend);
    std::shared_ptr<MockRecordingAPI> api = std::make_shared<MockRecordingAPI>(backend);
    // The two numbers are the lengths in seconds of the processing windows: transcribing lasts
    // until 8 seconds after finalising, and generating until 8 + 10 = 18.
    std::shared_ptr<MockRecordingStatusProvider> status =
        std::make_shared<MockRecordingStatusProvider>(backend, 8.0, 10.0);
    std::shared_ptr<MockAuthService> auth = std::make_shared<MockAuthService>(
        std::map<std::string, std::string>{{MockAuthService::demoEmail, settings.demoPassword}},
        MockAuthService::DemoTokens{settings.demoAccessToken, settings.demoRefreshToken}, clock);
    std::shared_ptr<ChunkStore> chunkStore = std::make_shared<ChunkStore>(folder.path());
    // The recorder below is given this same worker, so its chunks go to the mock storage through
    // `http`, where a test can make an upload fail.
    std::shared_ptr<UploadWorker> uploader = UploadWorker::create(
        chunkStore, http, std::make_shared<MockSignedURLProvider>(), clock, logger, oneAttemptEach());
    std::shared_ptr<MockRecorder> recorder = MockRecorder::create(
        {1.0, 98304, false, false, 0, PermissionState::granted, PermissionState::granted}, clock, uploader);
    std::shared_ptr<RecordingCoordinator> coordinator;
    std::optional<AuthSession> session;

    void SetUp() override {
        // The address starts with a space, so every test here also depends on sign-in accepting
        // untrimmed input.
        auto signedIn = auth->signIn(" demo@kavrey.example", settings.demoPassword);
        ASSERT_TRUE(signedIn.has_value());
        session = *signedIn;

        RecordingCoordinatorHooks hooks;
        hooks.currentProfileName = [] { return std::optional<std::string>("Demo Gebruiker"); };
        // The token is copied into the hook, so the hook does not depend on `session` after this
        // point.
        hooks.currentAccessToken = [token = session->accessToken] { return std::optional<std::string>(token); };
        coordinator = RecordingCoordinator::create(
            AppConfig::mock(folder.path()), api, recorder, uploader, chunkStore,
            std::make_shared<FileRecoveryStore>(folder.path()), std::make_shared<SpeakerMappingService>(api, clock),
            std::make_shared<FinalizeService>(api, clock, FinalizeService::Config{}, logger, status),
            std::make_shared<DiagnosticsCollector>(clock, "macos", "1.0.0"), clock, logger, hooks);
    }

    void TearDown() override {
        // The coordinator is null when the sign-in in `SetUp` failed, because this method runs
        // even then. It is signed out and released first, while the recorder and the uploader it
        // works with are still running, and the upload worker is shut down after the recorder that
        // feeds it.
        if (coordinator) coordinator->sessionDidSignOut();
        coordinator.reset();
        recorder->stop();
        uploader->shutdown();
    }

    PreflightContext context() const {
        PreflightContext context;
        context.user = session->user;
        context.userName = "Demo Gebruiker";
        context.meetingName = "Weekstart";
        context.microphoneDeviceId = "mock-mic-builtin";
        return context;
    }

    /// Moves the clock in quarter seconds, letting the woken workers run between steps, until
    /// `done` holds; false when it did not within `maxSeconds` of clock time (or two minutes of
    /// real time).
    bool driveUntil(const std::function<bool()>& done, double maxSeconds = 120) {
        // The second limit is in real time, so a stuck worker thread fails the test even when the
        // clock hardly moves.
        const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        double moved = 0;
        while (!done()) {
            // The short real sleep gives woken threads a chance to run. The condition is then
            // checked again before the clock moves, so time does not run on past the moment it
            // became true. With the default limit of 120 seconds the loop makes at most 120 / 0.25
            // = 480 steps.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (done()) break;
            if (moved >= maxSeconds || std::chrono::steady_clock::now() > realDeadline) return false;
            if (!clock->advance(0.25)) return false;
            moved += 0.25;
        }
        return true;
    }

    std::set<std::int64_t> held(const std::string& recordingId) {
        // Returns a copy, so the caller can examine it while uploads go on. A recording that has
        // no chunks yet gets an empty set entered in the state.
        return backend->withState([&](MockBackend::State& state) { return state.uploadedChunks[recordingId]; });
    }

    std::vector<std::uint8_t> storedChunk(const std::string& recordingId, std::int64_t sequence) {
        // A file that cannot be opened gives an empty vector, so a missing chunk shows up as a
        // failed comparison.
        std::ifstream in(*backend->storage().chunkFile(recordingId, sequence), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

}  // namespace

// Follows one recording through upload, stop, speaker review, sharing, finalising and the
// dashboard. Chunk 2 is lost on the way, which shows that finishing the recording fills gaps and
// does not just send what was left.
TEST_F(MockModeRecording, FromTheStartButtonToTheDeliveredReport) {
    // The storage refuses the first upload of chunk 2.
    http->setFailuresPerSequence(2, 1);
    coordinator->sessionDidSignIn();
    coordinator->startRecording(context());
    ASSERT_EQ(coordinator->phase(), Phase::recording);
    const auto recordingId = coordinator->currentRecordingId();
    ASSERT_TRUE(recordingId.has_value());
    EXPECT_THAT(*recordingId, ::testing::MatchesRegex("rec_mock_1_[0-9A-F]{8}"));

    // One chunk a second goes to the mock storage through the signed addresses.
    const auto chunkTwoFailed = [&] {
        const auto failed = recorder->failedChunks();
        return std::ranges::any_of(failed, [](const FailedChunk& chunk) { return chunk.sequence == 2; });
    };
    // Chunks 3 and 4 must arrive although 2 failed, so one bad chunk may not hold up those behind
    // it. The failure is awaited as well, because the mere absence of chunk 2 could also mean that
    // its upload is still under way.
    ASSERT_TRUE(driveUntil([&] {
        const auto chunks = held(*recordingId);
        return chunks.contains(1) && chunks.contains(3) && chunks.contains(4) && chunkTwoFailed();
    }));
    const auto listed = api->listRecordingChunks(*recordingId);
    EXPECT_THAT(listed.uploadedSequences, ::testing::IsSupersetOf({1, 3, 4}));
    EXPECT_THAT(listed.uploadedSequences, ::testing::Not(::testing::Contains(2)));
    EXPECT_THAT(listed.missing, ::testing::Contains(2));
    EXPECT_TRUE(listed.checked);

    // Stopping takes two calls, the tap and its confirmation. After that the clock has to be
    // driven until the coordinator reaches the speaker review.
    coordinator->stopTapped();
    coordinator->stopConfirmed();
    ASSERT_TRUE(driveUntil([&] { return coordinator->phase() == Phase::speakerReview; }));
    const auto lastSequence = recorder->runtimeState().lastSequence;
    // Chunk 4 was already stored before the stop, so 5 or more means that the recording went on to
    // at least one further chunk.
    EXPECT_GE(lastSequence, 5);
    std::vector<std::string> names;
    for (const auto& speaker : coordinator->speakerList().speakers) names.push_back(speaker.name);
    EXPECT_THAT(names, ::testing::IsSupersetOf({"Sanne de Vries", "Joris Bakker"}));

    coordinator->confirmSpeakers();
    coordinator->updateShare([](ShareComposer& share) { share.pendingInput = "team@kavrey.example"; });
    // The first submit only turns the typed text into a recipient and returns. It takes a second
    // submit to send the recording off.
    EXPECT_EQ(coordinator->submitShare(true), RecordingCoordinator::SubmitOutcome::committedPendingInput);
    // The submit runs on its own thread because it can wait on the manual clock, which this thread
    // has to move meanwhile. Calling it directly could block for good.
    auto submitted = std::async(std::launch::async, [&] { return coordinator->submitShare(true); });
    // A wait of zero seconds only asks whether the result is ready, so the clock keeps moving
    // between checks.
    ASSERT_TRUE(driveUntil(
        [&] { return submitted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(submitted.get(), RecordingCoordinator::SubmitOutcome::started);
    ASSERT_EQ(coordinator->phase(), Phase::success);

    // Every chunk up to the final one is held, chunk 2 after the server's list showed it
    // missing, and each is a file of the mock data folder too.
    std::set<std::int64_t> all;
    for (std::int64_t sequence = 1; sequence <= lastSequence; ++sequence) all.insert(sequence);
    EXPECT_EQ(held(*recordingId), all);
    for (std::int64_t sequence = 1; sequence <= lastSequence; ++sequence) {
        // The mock recorder fills a chunk with one repeated byte, the sequence number modulo 251.
        // Chunk 2 is therefore 98304 bytes of value 2, and a chunk stored under the wrong number
        // would not match.
        EXPECT_EQ(storedChunk(*recordingId, sequence),
                  std::vector<std::uint8_t>(98304, static_cast<std::uint8_t>(sequence % 251)))
            << sequence;
    }
    // The local copies must be gone once the server holds the chunks, including the copy of chunk
    // 2 that was kept for its second upload.
    EXPECT_TRUE(chunkStore->storedSequences(*recordingId).empty());

    Date finalisedAt;
    backend->withState([&](MockBackend::State& state) {
        // A failing ASSERT returns from the lambda only, and it compiles here because the lambda
        // returns nothing.
        ASSERT_EQ(state.finalized.size(), 1u);
        EXPECT_EQ(state.finalized[0].recording_id, *recordingId);
        EXPECT_EQ(state.finalized[0].user_id, session->user.id);
        EXPECT_EQ(state.finalized[0].recipients, (std::vector<FinalizeRecipient>{{"team@kavrey.example", std::nullopt}}));
        ASSERT_TRUE(state.finalized[0].participants.has_value());
        EXPECT_THAT(*state.finalized[0].participants, ::testing::IsSupersetOf({"Sanne de Vries", "Joris Bakker"}));
        finalisedAt = state.finalizedAt.at(*recordingId);
    });

    // The dashboard follows the recording through the mock's processing windows.
    const auto meetingId = status->resolveMeetingId(*recordingId);
    // The outer value says that the lookup succeeded, the inner one that a meeting exists for the
    // recording.
    ASSERT_TRUE(meetingId.has_value() && meetingId->has_value());
    DashboardActivityCenter activity(folder.path(), [clock = clock] { return clock->now(); });
    activity.queue(session->user.id, *recordingId, *meetingId, "Weekstart");
    const auto phaseAfter = [&](double seconds) {
        // The argument is an offset from the moment of finalising, not a step, so calls must use
        // rising values. After 7.75, a call with 8 moves the clock by just 0.25 seconds.
        clock->advance(secondsBetween(clock->now(), finalisedAt + secondsToDuration(seconds)));
        const auto items = activity.refresh(session->user.id, *status);
        EXPECT_EQ(items.size(), 1u);
        // The default item keeps the test from reading the front of an empty list after the size
        // check has failed.
        return items.empty() ? DashboardActivityItem{} : items.front();
    };
    // Each window is tested on both sides of its edge: 7.75 is still transcribing and 8 is
    // generating, 17.75 is still generating and 18 is delivered. The edge itself belongs to the
    // later phase.
    EXPECT_EQ(phaseAfter(7.75).phase, DashboardActivityPhase::transcribing);
    EXPECT_EQ(phaseAfter(8).phase, DashboardActivityPhase::generating);
    EXPECT_EQ(phaseAfter(17.75).phase, DashboardActivityPhase::generating);
    const auto delivered = phaseAfter(18);
    EXPECT_EQ(delivered.phase, DashboardActivityPhase::delivered);
    EXPECT_EQ(delivered.deliveredAt, finalisedAt + std::chrono::seconds(18));
    EXPECT_EQ(delivered.recipientCount, 1);
}

TEST_F(MockModeRecording, AWholeMockSessionSendsNothingToTheNetwork) {
    // The cut must be in place before the first service call below, and it lasts until the test
    // ends.
    NetworkCutOff network;

    // Team, logo and branding, templates, contacts, tips and updates.
    auto groups = std::make_shared<MockSubTeamStore>();
    // The team and template services share one sub-team store, so both see the same groups.
    MockTeamService team(clock, true, groups);
    MockTemplateService templates(groups, clock);
    const auto workspace = team.currentWorkspace();
    ASSERT_TRUE(workspace && *workspace);
    ASSERT_TRUE(team.listMembers());
    ASSERT_TRUE(team.invite("nieuw.lid@veldkamp.example", OrgRole::member));
    const auto logo = team.uploadLogo((*workspace)->id, "brand_logo.png", logo_fixtures::png, "image/png");
    ASSERT_TRUE(logo.has_value());
    ASSERT_TRUE(team.updateOrgBranding((*workspace)->id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, *logo));
    // The content is checked and not just the declared type: three arbitrary bytes are refused
    // although they are labelled as a PNG.
    EXPECT_FALSE(team.uploadLogo((*workspace)->id, "brand_logo.png", {1, 2, 3}, "image/png").has_value());
    // This local hides the fixture's `settings` member for the rest of the test.
    auto settings = TemplateBuilderConfig::makeDefault("Weekstart", TemplateScope::organization, std::nullopt);
    const auto saved = templates.saveTemplate(settings, std::nullopt, (*workspace)->id);
    ASSERT_TRUE(saved.has_value());
    // The default can only be set after the save, which supplies the id.
    ASSERT_TRUE(templates.setDefaultTemplate(saved->id));
    ASSERT_TRUE(templates.listTemplates("nl"));
    ASSERT_TRUE(MockContactService().listContacts());
    ASSERT_TRUE(MockTipsBackend().fetchTips());
    ASSERT_TRUE(MockUpdateBackend("1.0.0").fetchPolicy());

    // Every address the mock hands out names a reserved domain or carries its content.
    for (const std::string& address : {*(*workspace)->inviteLink, *logo, MockUpdateBackend("1.0.0").fetchPolicy()->downloadURL.value_or("")}) {
        EXPECT_TRUE(address.starts_with("data:image/png;base64,") || address.find(".example/") != std::string::npos)
            << address;
    }

    // A short recording, uploaded, finalised and delivered.
    coordinator->sessionDidSignIn();
    coordinator->startRecording(context());
    ASSERT_EQ(coordinator->phase(), Phase::recording);
    const auto recordingId = *coordinator->currentRecordingId();
    ASSERT_TRUE(driveUntil([&] { return held(recordingId).size() >= 2; }));
    coordinator->stopTapped();
    coordinator->stopConfirmed();
    ASSERT_TRUE(driveUntil([&] { return coordinator->phase() == Phase::speakerReview; }));
    coordinator->confirmSpeakers();
    coordinator->updateShare([](ShareComposer& share) { share.pendingInput = "team@kavrey.example"; });
    EXPECT_EQ(coordinator->submitShare(true), RecordingCoordinator::SubmitOutcome::committedPendingInput);
    auto submitted = std::async(std::launch::async, [&] { return coordinator->submitShare(true); });
    ASSERT_TRUE(driveUntil([&] { return submitted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(coordinator->phase(), Phase::success);

    // This has to come before the live request, since the count is a running total and the request
    // below raises it to 1.
    EXPECT_EQ(network.connections(), 0);
    // The cut is real: a live request goes nowhere but the proxy.
    CurlHTTPClient live;
    // The listener never answers, so the request must fail. Its one connection shows that the
    // proxy settings really take effect, without which the zero above would prove nothing.
    EXPECT_FALSE(live.send(HTTPRequest{"https://kavrey.example/", "GET", {}, std::nullopt, 0.5, false}).has_value());
    EXPECT_EQ(network.connections(), 1);
}
