#include "tests/KavrelCore/Coordinator/CoordinatorHarness.hpp"

#include "KavrelCore/Recording/LiveSignedURLProvider.hpp"
#include "tests/support/ThreadsAtRest.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kavrel::test {

const Date CoordinatorHarness::start = Date{} + std::chrono::seconds(1'740'000'000);

CoordinatorHarness::CoordinatorHarness() : CoordinatorHarness(Options{}) {}

CoordinatorHarness::CoordinatorHarness(Options options)
    : clock(std::make_shared<ManualClock>(start)),
      logger(std::make_shared<CoreLogger>(clock, 2000)),
      tokens(std::make_shared<StubAccessTokenProvider>("user-token")),
      http(std::make_shared<AnswerLosingHTTPClient>(std::make_shared<CurlHTTPClient>())),
      options_(std::move(options)) {
    launch();
}

void CoordinatorHarness::relaunch() {
    // The old process's tasks end (a sign-out keeps the record and the chunk files), then a
    // new set of parts starts over the same folder, backend and session.
    coordinator->sessionDidSignOut();
    coordinator.reset();
    uploader->shutdown();
    {
        std::lock_guard guard(lock_);
        phases_.clear();
    }
    launch();
}

void CoordinatorHarness::killAndRelaunch() {
    // The coordinator's tasks end with it, without a word to the backend or the disk.
    coordinator.reset();
    uploader->shutdown();
    {
        std::lock_guard guard(lock_);
        phases_.clear();
    }
    launch();
}

void CoordinatorHarness::launch() {
    const auto& options = options_;
    const std::string url = options.backendURL.empty() ? backend.baseURL() : options.backendURL;
    const AppConfig config(url, "anon-key", "macos", "1.2.3", "7", "ios", "kavrel-mac", "kavrey", "mac_audio_chunks",
                           folder.path());
    auto functions = std::make_shared<SupabaseFunctionClient>(BackendConfig{url, "anon-key"}, http, tokens, logger);
    auto rest = std::make_shared<SupabaseRestClient>(BackendConfig{url, "anon-key"}, http, tokens);
    auto api = std::make_shared<LiveRecordingAPI>(functions, rest);
    chunkStore = std::make_shared<ChunkStore>(folder.path(),
                                              options.freeSpace ? options.freeSpace : ChunkStore::volumeFreeSpace,
                                              options.look ? options.look : ChunkStore::lookOnDisk);
    UploadWorker::Config uploads;
    uploads.maxUploadAttempts = 1;  // a failed upload fails for good at once: no back-off on the manual clock
    uploader = UploadWorker::create(chunkStore, http, std::make_shared<LiveSignedURLProvider>(config, http), clock,
                                    logger, uploads);
    recorder = std::make_shared<ScriptedRecorder>(uploader);
    recoveryStore = std::make_shared<FileRecoveryStore>(folder.path());
    diagnostics = std::make_shared<DiagnosticsCollector>(clock, "macos", "1.2.3");
    finalize = std::make_shared<FinalizeService>(api, clock, options.finalize, logger,
                                                 std::make_shared<LiveRecordingStatusProvider>(rest));
    auto mapping = std::make_shared<SpeakerMappingService>(api, clock);

    RecordingCoordinatorHooks hooks;
    hooks.isUpdateRequired = options.isUpdateRequired;
    hooks.currentProfileName = [] { return std::optional<std::string>("Ann"); };
    hooks.currentAccessToken = [tokens = tokens] { return tokens->currentAccessToken(); };
    hooks.onFinalizeSuccess = [this](const std::optional<std::string>& templateId,
                                     const std::vector<std::string>& names,
                                     const std::vector<FinalizeRecipient>& recipients) {
        std::lock_guard guard(lock_);
        successHookCalls_.push_back({templateId, names, recipients});
    };
    coordinator = RecordingCoordinator::create(config, api, recorder, uploader, chunkStore, recoveryStore, mapping,
                                               finalize, diagnostics, clock, logger, hooks, options.timings);
    coordinator->onPhaseChange([this](RecordingPhase phase) {
        std::lock_guard guard(lock_);
        phases_.push_back(phase);
    });
}

CoordinatorHarness::~CoordinatorHarness() {
    // Sign-out ends every task of the coordinator (none may outlive this harness); the
    // uploader's end with its shutdown.
    coordinator->sessionDidSignOut();
    std::vector<std::function<bool()>> calls;
    {
        std::lock_guard guard(lock_);
        calls.swap(backgroundCalls_);
    }
    // Every wait of a call left running ends once the clock moves on far enough (or at an HTTP
    // time-out), so the clock keeps moving until all have ended, however long that takes in real
    // time. (Stopping after a limit, as `driveUntil` does, would leave a call asleep on a clock
    // nobody moves, and the join below waiting for it for ever.)
    while (!std::all_of(calls.begin(), calls.end(), [](const auto& ended) { return ended(); })) {
        clock->advance(0.25);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    calls.clear();  // joins them
    coordinator.reset();
    uploader->shutdown();
}

const AuthUser CoordinatorHarness::ann{"user-1", "ann@example.com", std::nullopt, std::nullopt};

PreflightContext CoordinatorHarness::defaultContext() {
    PreflightContext context;
    context.user = ann;
    context.userName = "Ann de Vries";
    context.meetingName = "  Weekstart\n";
    context.microphoneDeviceId = "mic-1";
    context.outputLanguage = "en";
    return context;
}

std::vector<std::uint8_t> CoordinatorHarness::adtsChunk(int frames, std::uint8_t fill) {
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t length = 7 + 10;
    for (int i = 0; i < frames; ++i) {
        const std::uint8_t header[7] = {0xFF, 0xF1, (1 << 6) | (3 << 2), static_cast<std::uint8_t>((1 << 6) | (length >> 11)),
                                        static_cast<std::uint8_t>((length >> 3) & 0xFF),
                                        static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F), 0xFC};
        bytes.insert(bytes.end(), header, header + 7);
        bytes.insert(bytes.end(), 10, fill);
    }
    return bytes;
}

void CoordinatorHarness::startRecording() {
    coordinator->sessionDidSignIn();
    coordinator->startRecording(context());
}

void CoordinatorHarness::signInAnew(const std::string& token) {
    coordinator->sessionDidSignOut();
    tokens->setCurrent(token);
    coordinator->sessionDidSignIn();
}

void CoordinatorHarness::recordChunks(int count) {
    for (int i = 0; i < count; ++i) recorder->emitChunk();
    eventually([&] { return uploader->isIdle(); });
}

bool CoordinatorHarness::driveUntil(const std::function<bool()>& done, double maxSeconds, double step) {
    const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    double moved = 0;
    while (!done()) {
        // Let the workers reach their next wait before time moves on. An upload in flight counts
        // as progress for the finalise wait, so time moving during one would keep that wait
        // going for as long as the machine is slow; a poll whose request is under way would see
        // its deadline pass; and a worker just woken that has not yet begun its next request or
        // sleep would take it up later on the clock than it should. Settled once every other
        // thread waits twice in a row with nothing under way. (Uploads here never back off on
        // the clock.)
        int quietRounds = 0;
        while (quietRounds < 2 && std::chrono::steady_clock::now() <= realDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const bool quiet = uploader->isIdle() && http->inFlight() == 0 && otherThreadsAtRest();
            quietRounds = quiet ? quietRounds + 1 : 0;
        }
        if (done()) break;
        if (moved >= maxSeconds || std::chrono::steady_clock::now() > realDeadline) return false;
        clock->advance(step);
        moved += step;
    }
    return true;
}

bool CoordinatorHarness::eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool CoordinatorHarness::reachesPhase(RecordingPhase phase, double maxSeconds) {
    return driveUntil([&] { return coordinator->phase() == phase; }, maxSeconds);
}

std::vector<CoordinatorHarness::SuccessHookCall> CoordinatorHarness::successHookCalls() const {
    std::lock_guard guard(lock_);
    return successHookCalls_;
}

std::vector<RecordingPhase> CoordinatorHarness::phases() const {
    std::lock_guard guard(lock_);
    return phases_;
}

bool CoordinatorHarness::diagnosticsHold(const std::string& text) const {
    const auto payload = diagnostics->payload(std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt);
    for (const auto& entry : payload.logs) {
        if (entry.msg.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace kavrel::test
