// The whole recording pipeline end to end: the real capture recorder on the test command's
// PulseAudio server, the real upload worker, coordinator and finalise service over HTTP to the
// loopback test backend, on the system clock. A tone whose pitch steps every second plays into
// the virtual microphone (held while the recording pauses), so the audio on the server proves by itself that every second arrived
// once and in order: a lost chunk is a forward jump of several steps, a repeated one a jump back.
// Each row injects one fault; the columns are the server's chunks, the audio and the last phase.
#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Recording/LiveRecordingAPI.hpp"
#include "KavrelCore/Recording/LiveRecordingStatusProvider.hpp"
#include "KavrelCore/Recording/LiveSignedURLProvider.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/TemporaryFolder.hpp"
#include "tests/support/RecordingServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>

using namespace kavrel;
using namespace kavrel::audiotest;
using namespace kavrel::test;
using namespace std::chrono_literals;
using Phase = RecordingPhase;

namespace {

constexpr int stepCount = 8;
constexpr double stepSeconds = 1.0;
double stepFrequency(int step) { return 400 + 150 * step; }

/// A WAV file whose tone steps to the next of eight pitches every second, played into the
/// virtual microphone by `paplay` until destroyed. `hold` stops the player where it is for the
/// time the recording pauses, and `play` lets it go on: however long a pause takes on a busy
/// machine, no step passes unrecorded. The player runs as a process of its own (as a meeting
/// application's sound would), with a short latency: what the server already holds when it
/// stops (at most that latency) plays on, and once it runs dry the server waits for the
/// stream's next sound rather than skip ahead.
class SteppedTonePlayer {
public:
    SteppedTonePlayer() {
        path_ = folder_.path() / "steps.wav";
        const int rate = 48000;
        const auto frames = static_cast<std::uint32_t>(rate * stepSeconds * stepCount * 8);  // 64 s
        std::vector<float> samples(frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const int step = static_cast<int>(i / (rate * stepSeconds)) % stepCount;
            samples[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * stepFrequency(step) * i / rate));
        }
        std::ofstream out(path_, std::ios::binary);
        writeWavHeader(out, frames, 1);
        writeWavSamples(out, samples, 1);
        out.close();
        pid_ = startPaplay(microphoneFeed, path_, 40);
    }
    ~SteppedTonePlayer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::kill(pid_, SIGCONT);  // a held player ends only once it runs again
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SteppedTonePlayer(const SteppedTonePlayer&) = delete;
    SteppedTonePlayer& operator=(const SteppedTonePlayer&) = delete;

    bool hold() { return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0; }
    bool play() { return pid_ > 0 && ::kill(pid_, SIGCONT) == 0; }

private:
    TemporaryFolder folder_;
    std::filesystem::path path_;
    pid_t pid_ = 0;
};

/// What the audio on the server shows: whether consecutive 100 ms windows only ever stay on a
/// step or move to the next one, and how many seconds it holds.
struct AudioCheck {
    bool continuous = false;
    double seconds = 0;
    std::string problem;
};

AudioCheck checkSteps(const std::map<std::int64_t, std::string>& chunks) {
    std::vector<std::uint8_t> stream;
    // Where each chunk begins, for a jump to say whether it lies at a pause or within a stretch.
    std::string chunkStarts;
    double seconds = 0;
    for (const auto& [sequence, body] : chunks) {
        stream.insert(stream.end(), body.begin(), body.end());
        chunkStarts += (chunkStarts.empty() ? "" : ", ") + std::to_string(seconds);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        seconds += decodeADTS(bytes).frames * 1024.0 / 48000;
    }
    const auto decoded = decodeADTS(stream);
    AudioCheck check;
    if (!decoded.problem.empty()) {
        check.problem = decoded.problem;
        return check;
    }
    check.seconds = static_cast<double>(decoded.samples.size()) / 48000;
    const std::size_t window = 4800;
    std::optional<int> previous;
    check.continuous = true;
    for (std::size_t start = 0; start + window <= decoded.samples.size(); start += window) {
        const std::span<const float> part(decoded.samples.data() + start, window);
        int best = -1;
        double bestAmplitude = 0.02;  // below this the window is quiet (the capture's first moment)
        for (int step = 0; step < stepCount; ++step) {
            const double amplitude = toneAmplitude(part, stepFrequency(step), 48000);
            if (amplitude > bestAmplitude) {
                bestAmplitude = amplitude;
                best = step;
            }
        }
        if (best < 0) continue;
        if (previous) {
            const int forward = (best - *previous + stepCount) % stepCount;
            if (forward > 1) {
                check.continuous = false;
                check.problem += "jump " + std::to_string(*previous) + "->" + std::to_string(best) + " at " +
                                 std::to_string(static_cast<double>(start) / 48000) + " s; ";
            }
        }
        previous = best;
    }
    if (!check.continuous) check.problem += "chunks begin at " + chunkStarts + " s";
    return check;
}

AuthSession sessionWith(const std::string& access, const std::string& refresh) {
    return AuthSession{access, refresh,
                       std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600,
                       AuthUser{"user-1", "ann@example.com", std::nullopt, std::nullopt}};
}

/// One client: the real recorder, uploader, coordinator and session over one data folder.
struct Client {
    Client(TestBackend& backend, const std::filesystem::path& folder, std::shared_ptr<AudioSystem> audio,
           std::shared_ptr<SessionManager> sessions) {
        auto clock = std::make_shared<SystemClock>();
        auto logger = std::make_shared<CoreLogger>(clock, 4000);
        const AppConfig config(backend.baseURL(), "anon-key", "macos", "1.0.0", "1", "ios", "kavrel-mac", "kavrey",
                               "mac_audio_chunks", folder);
        auto http = std::make_shared<CurlHTTPClient>();
        auto functions = std::make_shared<SupabaseFunctionClient>(BackendConfig{backend.baseURL(), "anon-key"}, http,
                                                                  sessions, logger);
        auto rest = std::make_shared<SupabaseRestClient>(BackendConfig{backend.baseURL(), "anon-key"}, http, sessions);
        auto api = std::make_shared<LiveRecordingAPI>(functions, rest, logger);
        chunkStore = std::make_shared<ChunkStore>(folder);
        uploader = UploadWorker::create(chunkStore, http, std::make_shared<LiveSignedURLProvider>(config, http), clock,
                                        logger, {}, sessions);
        auto environment = NativeCaptureRecorder::Environment::live(audio, clock);
        environment.audioTapDisabled = [] { return false; };
        recorder = NativeCaptureRecorder::make(uploader, logger, environment);
        recoveryStore = std::make_shared<FileRecoveryStore>(folder, logger);
        RecordingCoordinatorHooks hooks;
        hooks.currentAccessToken = [sessions] { return sessions->currentAccessToken(); };
        RecordingCoordinator::Timings timings;
        timings.processingMin = 0.2;
        timings.processingPhase1Delay = 0.05;
        timings.processingPhase3Delay = 0.05;
        timings.processingOpenDelay = 0.05;
        timings.minDiskBytes = 0;
        coordinator = RecordingCoordinator::create(
            config, api, recorder, uploader, chunkStore, recoveryStore, std::make_shared<SpeakerMappingService>(api, clock),
            std::make_shared<FinalizeService>(api, clock, FinalizeService::Config{0.25, 3, 90}, logger,
                                              std::make_shared<LiveRecordingStatusProvider>(rest)),
            std::make_shared<DiagnosticsCollector>(clock, "macos", "1.0.0"), clock, logger, hooks, timings);
    }

    /// Lets the process end as a kill would: no stop, no sign-out, nothing written.
    void die() {
        uploader->shutdown();
        (void)recorder->stop();
    }

    ~Client() {
        if (coordinator) coordinator->sessionDidSignOut();
        uploader->shutdown();
    }

    static PreflightContext context() {
        PreflightContext context;
        context.user = AuthUser{"user-1", "ann@example.com", std::nullopt, std::nullopt};
        context.userName = "Ann";
        context.meetingName = "Weekstart";
        context.microphoneDeviceId = microphone;
        context.systemAudioMode = SystemAudioMode::off;
        return context;
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    /// Three chunks of about three seconds: a pause cuts each of the first two. The tone holds
    /// from just before each pause until the capture records again: a resumed capture's new
    /// stream may take a while to run on a busy machine, and sound played before it runs would
    /// pass unrecorded.
    void recordThreeChunks(SteppedTonePlayer& tone, const std::function<void(int)>& afterChunk) {
        for (int chunk = 1; chunk <= 2; ++chunk) {
            std::this_thread::sleep_for(3s);
            ASSERT_TRUE(tone.hold());
            coordinator->pauseRecording();
            afterChunk(chunk);
            const auto encodedBefore = recorder->runtimeState().totalBytesEncoded;
            coordinator->resumeRecording();
            ASSERT_TRUE(waitFor([&] { return recorder->runtimeState().totalBytesEncoded > encodedBefore; }));
            ASSERT_TRUE(tone.play());
        }
        std::this_thread::sleep_for(3s);
    }

    /// Stops, confirms the speakers and sends; answers once the finalise pipeline has ended.
    void stopAndSubmit() {
        coordinator->stopTapped();
        coordinator->stopConfirmed();
        ASSERT_TRUE(waitFor([&] { return coordinator->phase() == Phase::speakerReview; }));
        coordinator->confirmSpeakers();
        (void)coordinator->submitShare(true);
    }

    std::shared_ptr<ChunkStore> chunkStore;
    std::shared_ptr<UploadWorker> uploader;
    std::shared_ptr<NativeCaptureRecorder> recorder;
    std::shared_ptr<FileRecoveryStore> recoveryStore;
    std::shared_ptr<RecordingCoordinator> coordinator;
};

}  // namespace

TEST(PipelineFaultTable, EverySecondReachesTheServerOnceOrTheClientSaysItDidNot) {
    PulseTestLock serverLock;
    auto audio = std::make_shared<PulseAudioSystem>();
    KAVREL_REQUIRE_PULSEAUDIO(*audio);

    struct Row {
        const char* fault;
        /// Sets the fault up; runs before the start.
        std::function<void(RecordingServer&, SessionManager&)> arrange;
        /// After the pause that cut chunk `n` (1 or 2).
        std::function<void(RecordingServer&, Client&, int n)> duringCapture;
        /// While in speaker review, before the send.
        std::function<void(RecordingServer&, Client&)> inReview;
        Phase lastPhase;
        bool allChunksOnServer;
        /// What makes it good after an error: nothing, or a step before `retryFinalize`.
        std::function<void(RecordingServer&, Client&, SessionManager&)> mend;
        int refreshes = 0;
        /// The backend ended the session: it stays ended until the user signs in again.
        bool sessionEnded = false;
    };
    const auto nothing = [](auto&&...) {};
    const std::vector<Row> rows{
        {"the server loses chunk 2 before the pre-verification", nothing,
         [](RecordingServer& server, Client& client, int n) {
             if (n != 2) return;
             ASSERT_TRUE(client.waitFor([&] { return server.storedChunks().contains(2); }));
             server.lose(2);
         },
         nothing, Phase::success, true, nullptr},
        {"the server loses chunk 2 after the pre-verification", nothing, nothing,
         [](RecordingServer& server, Client& client) {
             // Acknowledged by the server's list, the file stays until the finalise answer: the
             // finalise wait sends it again.
             const auto id = *client.coordinator->currentRecordingId();
             ASSERT_TRUE(client.waitFor([&] {
                 const auto acknowledged = client.uploader->uploadedSequences();
                 return server.listings() > 0 && std::ranges::find(acknowledged, 2) != acknowledged.end();
             }));
             EXPECT_EQ(client.chunkStore->exists(id, 2), ChunkStore::Presence::present);
             server.lose(2);
         },
         Phase::success, true, nullptr},
        {"the chunk list is unavailable",
         [](RecordingServer& server, SessionManager&) { server.setListingUnavailable(true); }, nothing, nothing,
         Phase::errorRecoverable, true,
         [](RecordingServer& server, Client&, SessionManager&) { server.setListingUnavailable(false); }},
        {"a chunk in its back-off past the no-progress limit",
         [](RecordingServer& server, SessionManager&) { server.failFirstUploadsOf(3, 4); }, nothing, nothing,
         Phase::success, true, nullptr},
        {"a 401 on the authorised route",
         [](RecordingServer& server, SessionManager&) { server.requireAuthorization("Bearer access-2"); }, nothing,
         nothing, Phase::success, true, nullptr, 1},
        {"a refused refresh",
         [](RecordingServer& server, SessionManager&) { server.requireAuthorization("Bearer access-new-sign-in"); },
         nothing, nothing, Phase::errorRecoverable, true,
         [](RecordingServer&, Client& client, SessionManager& sessions) {
             sessions.install(sessionWith("access-new-sign-in", "refresh-new"));
             client.uploader->updateAuthToken("access-new-sign-in");
         },
         1, true},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        TestBackend backend;
        RecordingServer server(backend);
        TemporaryFolder folder;
        auto sessions = std::make_shared<SessionManager>(
            std::make_shared<InMemorySessionStore>(sessionWith("access-1", "refresh-1")), std::make_shared<SystemClock>());
        std::atomic<int> refreshes{0};
        const bool refuse = std::string(row.fault) == "a refused refresh";
        sessions->setRefresher([&](const std::string&) -> std::expected<AuthSession, AuthFailure> {
            ++refreshes;
            if (refuse) return std::unexpected(AuthFailure(AuthError(AuthError::Kind::refreshRejected)));
            return sessionWith("access-2", "refresh-2");
        });
        row.arrange(server, *sessions);
        SteppedTonePlayer tone;
        ASSERT_TRUE(waitForPlayback(1));

        Client client(backend, folder.path(), audio, sessions);
        client.coordinator->sessionDidSignIn();
        client.coordinator->startRecording(Client::context());
        ASSERT_EQ(client.coordinator->phase(), Phase::recording);
        client.recordThreeChunks(tone, [&](int n) { row.duringCapture(server, client, n); });
        client.coordinator->stopTapped();
        client.coordinator->stopConfirmed();
        ASSERT_TRUE(client.waitFor([&] { return client.coordinator->phase() == Phase::speakerReview; }));
        row.inReview(server, client);
        client.coordinator->confirmSpeakers();
        (void)client.coordinator->submitShare(true);

        EXPECT_EQ(client.coordinator->phase(), row.lastPhase);
        EXPECT_EQ(refreshes.load(), row.refreshes);
        EXPECT_EQ(sessions->isSessionExpired(), row.sessionEnded);
        const auto last = *client.recoveryStore->load().value_or(RecordingManifest{}).lastSequence.or_else(
            [&] { return std::optional<std::int64_t>(client.uploader->lastSequence()); });
        if (row.lastPhase == Phase::errorRecoverable) {
            // Nothing claimed, nothing lost: no finalise, the record and the unacknowledged chunks stay.
            EXPECT_TRUE(server.finalizeBodies().empty());
            EXPECT_TRUE(client.recoveryStore->load());
            if (row.mend) {
                row.mend(server, client, *sessions);
                client.coordinator->retryFinalize();
                EXPECT_EQ(client.coordinator->phase(), Phase::success);
                EXPECT_FALSE(sessions->isSessionExpired());
            }
        }
        if (row.allChunksOnServer) {
            std::set<std::int64_t> all;
            for (std::int64_t sequence = 1; sequence <= last; ++sequence) all.insert(sequence);
            EXPECT_GE(last, 3);
            EXPECT_EQ(server.storedChunks(), all);
            const auto audioCheck = checkSteps(server.chunkBodies());
            EXPECT_TRUE(audioCheck.continuous) << audioCheck.problem;
            EXPECT_GT(audioCheck.seconds, 7.0);
            EXPECT_EQ(server.finalizeBodies().size(), 1u);
        } else {
            EXPECT_FALSE(server.storedChunks().contains(2));
        }
    }
}

TEST(PipelineFaultTable, AKillDuringCaptureWithUnsentChunksLosesNothingAndCountsOnlyTheAudio) {
    PulseTestLock serverLock;
    auto audio = std::make_shared<PulseAudioSystem>();
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    TestBackend backend;
    RecordingServer server(backend);
    TemporaryFolder folder;
    auto sessions = std::make_shared<SessionManager>(
        std::make_shared<InMemorySessionStore>(sessionWith("access-1", "refresh-1")), std::make_shared<SystemClock>());
    SteppedTonePlayer tone;
    ASSERT_TRUE(waitForPlayback(1));

    server.failUploadsOf({1, 2, 3, 4, 5, 6});  // the network is gone: nothing is sent
    {
        Client client(backend, folder.path(), audio, sessions);
        client.coordinator->sessionDidSignIn();
        client.coordinator->startRecording(Client::context());
        ASSERT_EQ(client.coordinator->phase(), Phase::recording);
        client.recordThreeChunks(tone, [](int) {});
        client.die();
        client.coordinator.reset();  // no sign-out, no stop record: the process is gone
    }
    std::this_thread::sleep_for(3s);  // the app stays dead for a while
    server.failUploadsOf({});

    Client relaunched(backend, folder.path(), audio, sessions);
    relaunched.coordinator->sessionDidSignIn();
    ASSERT_EQ(relaunched.coordinator->recoverIfNeeded(Client::context().user, "Ann"),
              RecordingCoordinator::RecoveryDecision::openedFinalizeFlow());
    ASSERT_TRUE(relaunched.waitFor([&] { return relaunched.coordinator->phase() == Phase::speakerReview; }));
    relaunched.coordinator->confirmSpeakers();
    (void)relaunched.coordinator->submitShare(true);
    EXPECT_EQ(relaunched.coordinator->phase(), Phase::success);

    const auto chunks = server.chunkBodies();
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks.rbegin()->first, static_cast<std::int64_t>(chunks.size()));
    const auto audioCheck = checkSteps(chunks);
    EXPECT_TRUE(audioCheck.continuous) << audioCheck.problem;
    // The length is the audio's, not the time since the start (which includes the dead time).
    const auto summary = relaunched.coordinator->successSummary();
    ASSERT_TRUE(summary);
    EXPECT_NEAR(static_cast<double>(summary->durationSeconds), audioCheck.seconds, 1.5);
}
