#pragma once

#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/DiagnosticsCollector.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Recording/FinalizeService.hpp"
#include "KavrelCore/Recording/LiveRecordingAPI.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Recording/SpeakerMappingService.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "tests/support/RecordingServer.hpp"
#include "tests/KavrelCore/Coordinator/ScriptedRecorder.hpp"
#include "tests/KavrelCore/Coordinator/TemporaryFolder.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <functional>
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
    /// Ann's recording "Weekstart" in English, with the microphone only.
    static PreflightContext defaultContext();
    /// Signs in and starts a recording that reaches `recording`.
    void startRecording();
    /// Makes `count` chunks and waits (real time) until the server holds them all.
    void recordChunks(int count);
    /// Moves the clock in steps, letting the workers run between steps, until `done` holds.
    /// False when it did not within `maxSeconds` of clock time (or 30 s of real time).
    bool driveUntil(const std::function<bool()>& done, double maxSeconds = 120, double step = 0.25);
    /// Waits in real time (up to 10 s) until `done` holds.
    static bool eventually(const std::function<bool()>& done);
    bool reachesPhase(RecordingPhase phase, double maxSeconds = 120);

    struct SuccessHookCall {
        std::optional<std::string> templateId;
        std::vector<std::string> names;
        std::vector<FinalizeRecipient> recipients;
    };
    std::vector<SuccessHookCall> successHookCalls() const;

    std::vector<RecordingPhase> phases() const;
    bool diagnosticsHold(const std::string& text) const;
    std::optional<RecordingManifest> record() const { return recoveryStore->load(); }

private:
    mutable std::mutex lock_;
    std::vector<RecordingPhase> phases_;
    std::vector<SuccessHookCall> successHookCalls_;
};

}  // namespace kavrel::test
