#pragma once

#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/DiagnosticsCollector.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Recording/FinalizeService.hpp"
#include "KavrelCore/Recording/LiveRecordingAPI.hpp"
#include "KavrelCore/Recording/LiveRecordingStatusProvider.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Recording/SpeakerMappingService.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "tests/support/RecordingServer.hpp"
#include "tests/KavrelCore/Coordinator/AnswerLosingHTTPClient.hpp"
#include "tests/KavrelCore/Coordinator/ScriptedRecorder.hpp"
#include "tests/support/TemporaryFolder.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

/// One coordinator over real parts: the live recording API, the upload worker and the speaker
/// lookup over real sockets to a test backend, the chunk and recovery files in a temporary
/// folder, a scripted recorder, and a manual clock that only the test moves.
class CoordinatorHarness {
public:
    struct Options {
        RecordingCoordinator::Timings timings;
        FinalizeService::Config finalize{0.5, 10, 120};
        /// Where the backend is; empty for the test backend.
        std::string backendURL;
        std::function<bool()> isUpdateRequired;
        /// The room on the chunk store's volume; the file system's own answer when empty.
        ChunkStore::FreeSpace freeSpace;
        /// Whether a chunk file is there; the file system's own answer when empty.
        ChunkStore::Look look;
    };

    CoordinatorHarness();
    explicit CoordinatorHarness(Options options);
    ~CoordinatorHarness();

    static const Date start;

    TemporaryFolder folder;
    TestBackend backend;
    RecordingServer server{backend};
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<CoreLogger> logger;
    std::shared_ptr<StubAccessTokenProvider> tokens;
    /// Every request of the coordinator's parts goes through it.
    std::shared_ptr<AnswerLosingHTTPClient> http;
    std::shared_ptr<ChunkStore> chunkStore;
    std::shared_ptr<UploadWorker> uploader;
    std::shared_ptr<ScriptedRecorder> recorder;
    std::shared_ptr<FileRecoveryStore> recoveryStore;
    std::shared_ptr<DiagnosticsCollector> diagnostics;
    std::shared_ptr<FinalizeService> finalize;
    std::shared_ptr<RecordingCoordinator> coordinator;
    static const AuthUser ann;
    AuthUser user = ann;

    PreflightContext context() const { return defaultContext(); }
    /// Ends the coordinator and its parts as a quit would, and starts new ones over the same
    /// folder, backend and session; the next step is a sign-in, as after a launch.
    void relaunch();
    /// Ends the parts as a kill does: nothing is stopped or written, only what is on disk and on
    /// the server stays. Then starts new ones as `relaunch` does. No call may be under way.
    void killAndRelaunch();
    /// Ann's recording "Weekstart" in English, with the microphone only.
    static PreflightContext defaultContext();
    /// An ADTS stream of `frames` AAC frames (48 kHz, mono) of a few bytes each, as the encoder
    /// writes them: 375 frames are eight seconds of audio.
    static std::vector<std::uint8_t> adtsChunk(int frames, std::uint8_t fill);
    /// A new session after the old one ended: a sign-out, then a sign-in with `token`.
    void signInAnew(const std::string& token);
    /// Signs in and starts a recording that reaches `recording`.
    void startRecording();
    /// Makes `count` chunks and waits (real time) until the server holds them all.
    void recordChunks(int count);
    /// Moves the clock in steps until `done` holds. Before each step the workers get to run and
    /// every upload and request under way ends, however long that takes in real time: the clock stands for
    /// time in which the network is fast, and must not outrun it on a busy machine. False when
    /// `done` did not hold within `maxSeconds` of clock time (or 240 s of real time, which only
    /// bounds a hang: each step waits for the workers however long a busy machine takes).
    bool driveUntil(const std::function<bool()>& done, double maxSeconds = 120, double step = 0.25);
    /// Waits in real time (up to 10 s) until `done` holds.
    static bool eventually(const std::function<bool()>& done);
    bool reachesPhase(RecordingPhase phase, double maxSeconds = 120);

    /// Runs `call` on a thread of its own, as the app's buttons do. A call a failed assertion
    /// left running is ended with the harness: the sign-out aborts the waits, and the clock
    /// moves on until the call returns (a plain future would wait for a clock nobody moves).
    template <typename Call>
    std::shared_future<std::invoke_result_t<Call>> inBackground(Call call) {
        auto future = std::async(std::launch::async, std::move(call)).share();
        std::lock_guard guard(lock_);
        backgroundCalls_.push_back([future] { return isReady(future); });
        return future;
    }
    template <typename Future>
    static bool isReady(const Future& future) {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    struct SuccessHookCall {
        std::optional<std::string> templateId;
        std::vector<std::string> names;
        std::vector<FinalizeRecipient> recipients;
    };
    std::vector<SuccessHookCall> successHookCalls() const;

    std::vector<RecordingPhase> phases() const;
    bool diagnosticsHold(const std::string& text) const;
    std::optional<RecordingManifest> record() const { return recoveryStore->load(); }
    /// The records kept apart for a later sign-in.
    std::vector<RecordingManifest> keptRecords() const { return recoveryStore->kept(); }

private:
    void launch();

    Options options_;
    mutable std::mutex lock_;
    std::vector<RecordingPhase> phases_;
    std::vector<SuccessHookCall> successHookCalls_;
    std::vector<std::function<bool()>> backgroundCalls_;  // each keeps its call's future
};

}  // namespace kavrel::test
