#pragma once

#include "KavrelCore/Networking/AccessTokenProvider.hpp"
#include "KavrelCore/Networking/HTTPClient.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/FailedChunk.hpp"
#include "KavrelCore/Recording/NativeUploadEvent.hpp"
#include "KavrelCore/Recording/SignedURLProvider.hpp"
#include "KavrelCore/Recording/UploadWorkerError.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kavrel {

/// The settings of `UploadWorker` (`UploadWorker::Config`); the defaults are the application's.
struct UploadWorkerConfig {
    int urlBatchSize = 50;
    int maxUploadAttempts = 15;               ///< the first included; at least 1
    double uploadTimeout = 60;                ///< seconds per upload request
    double urlFetchAuthFailureBackoff = 120;  ///< pause of address fetches after a 401 or 403
    double urlFetchFailureBackoff = 30;       ///< after any other failure
    int maxParallelUploads = 4;               ///< at least 1
};

/// The one uploader of a recording's encoded chunks.
///
/// `enqueue` puts every chunk on disk (the chunk store) before it returns, then uploads it in
/// the background: at most `maxParallelUploads` at once, up to `maxUploadAttempts` attempts
/// with the upload back-off between them. A chunk goes by PUT to a pre-signed address from the
/// pool (filled `urlBatchSize` at a time through the `SignedURLProvider`) when the recording
/// has an upload secret, else by an authorised POST into the "recordings" bucket. A 409 counts
/// as uploaded. A chunk that runs out of attempts while the backend cannot be reached (no
/// answer, or a gateway's 502, 503 or 504) goes again as soon as another upload gets through.
/// A chunk file stays on disk after its upload and after the server's list
/// acknowledges it, until the recording is finalised (the coordinator removes the folder), so a
/// chunk the storage loses later can still be sent again.
///
/// Every `configure` starts a new generation: uploads still running for an earlier recording
/// are cancelled, never read the new recording's credentials, and their outcomes are dropped,
/// so nothing crosses over. Every step is reported through the event callback, from the thread
/// that caused it (up to `maxParallelUploads` at once). Thread-safe; must be owned by a
/// `std::shared_ptr` (see `create`).
class UploadWorker : public std::enable_shared_from_this<UploadWorker> {
public:
    using Config = UploadWorkerConfig;
    using EventHandler = std::function<void(const NativeUploadEvent&)>;
    /// The message of the `failed` event of a chunk that could not be written.
    static constexpr const char* diskWriteFailedMessage = "Disk write failed";

    static std::shared_ptr<UploadWorker> create(std::shared_ptr<ChunkStore> chunkStore, std::shared_ptr<HTTPClient> http,
                                                std::shared_ptr<SignedURLProvider> urlProvider,
                                                std::shared_ptr<Clock> clock, std::shared_ptr<CoreLogger> logger,
                                                Config config = {},
                                                std::shared_ptr<AccessTokenProvider> tokens = nullptr);
    ~UploadWorker();
    UploadWorker(const UploadWorker&) = delete;
    UploadWorker& operator=(const UploadWorker&) = delete;

    /// Starts a recording's upload state (queue, sets, pool and pause reset), prepares its chunk
    /// folder and reports `configured`. A recording id that fails `RecordingIdCheck` is refused:
    /// the worker is left with no recording, so later chunks are dropped, not misfiled. A chunk
    /// folder that cannot be made or is refused by the folder check fails with
    /// `storageUnavailable` (the worker is configured all the same, for what is on disk).
    std::expected<void, UploadWorkerError> configure(std::string recordingId, std::optional<std::string> recordingSecret,
                                                     std::string supabaseUrl, std::optional<std::string> anonKey,
                                                     std::optional<std::string> authToken);
    /// The user's access token for the authorised route; none after sign-out. A token that
    /// arrives after the session had expired queues the chunks that failed for it again.
    void updateAuthToken(std::optional<std::string> token);
    /// Stores one chunk and queues it; never fails to its caller. `sampleRate` and `channels`
    /// are not used.
    void enqueue(std::span<const std::uint8_t> data, std::int64_t sequence, bool isFinal, double sampleRate,
                 int channels);
    /// Marks sequences the server holds as uploaded; their chunk files stay.
    void acceptServerAcks(const std::vector<std::int64_t>& sequences);
    /// Puts sequences back in the queue (those neither queued nor uploading) and starts a drain.
    void requeue(std::vector<std::int64_t> sequences);
    /// Counts the uploads that got through; read it before asking the server what it holds.
    std::uint64_t uploadMark() const;
    /// As `requeue`, but only for chunks idle at this moment whose last upload did not end
    /// after `mark` (an `uploadMark` read before the look that found them missing): that look
    /// cannot have seen such an upload, so queueing the chunk again would send it twice.
    void requeueIdleSince(std::vector<std::int64_t> sequences, std::uint64_t mark);
    void retryFailed();
    /// Starts a drain unless one runs.
    void scheduleDrain();

    std::vector<std::int64_t> uploadedSequences() const;
    /// Queued and uploading sequences, ascending.
    std::vector<std::int64_t> pendingSequencesSnapshot() const;
    /// Chunks that failed for good, ascending. A sequence that is uploaded is never listed.
    std::vector<FailedChunk> failedChunks() const;
    /// Chunks of this recording that could not be put on disk (so they are lost, unless stored
    /// again later), with the length of their audio in AAC frames (0 when it could not be read).
    std::map<std::int64_t, std::int64_t> unstoredChunkFrames() const;
    std::int64_t lastSequence() const;
    /// The number of queued and uploading sequences.
    std::size_t pendingCount() const;
    /// Those of `sequences` that are not uploaded, in their order.
    std::vector<std::int64_t> notUploadedAmong(const std::vector<std::int64_t>& sequences) const;
    /// Counts the times an uploaded sequence stopped counting as uploaded (queued again, or a new
    /// `configure`): while it stands still, the uploaded set only grew.
    std::uint64_t uploadsTakenBack() const;
    /// Nothing queued and nothing uploading.
    bool isIdle() const;
    bool signedUrlEnabled() const;
    bool jwtFallbackEnabled() const;
    const Config& config() const { return config_; }

    /// Set by the coordinator once, while it is being built; may be replaced at any time.
    void setOnEvent(EventHandler handler);

    /// Cancels every running upload and waits for it; chunks stay on disk. No drain starts
    /// afterwards. For the end of the process.
    void shutdown();

private:
    struct Private {};

public:
    UploadWorker(Private, std::shared_ptr<ChunkStore> chunkStore, std::shared_ptr<HTTPClient> http,
                 std::shared_ptr<SignedURLProvider> urlProvider, std::shared_ptr<Clock> clock,
                 std::shared_ptr<CoreLogger> logger, Config config, std::shared_ptr<AccessTokenProvider> tokens);

private:
    /// What a running drain waits on: an upload ended or new work arrived.
    struct DrainGroup {
        std::mutex lock;
        std::condition_variable_any changed;
        bool wake = false;
    };
    struct Drain {
        Task task;
        std::shared_ptr<std::atomic<bool>> finished;
        std::uint64_t generation = 0;
    };
    struct AttemptResult {
        bool stale = false;                ///< a later `configure` took over; drop everything
        std::optional<int> status;         ///< the answer's status
        std::string mode;                  ///< "signed_url" or "jwt_fallback"
        std::optional<std::string> error;  ///< why no answer came
        std::optional<std::string> token;  ///< the access token the authorised route sent
        bool sessionOver = false;          ///< no attempt was made: the session has expired
        bool unanswered = false;           ///< the request went nowhere: no connection, no answer

        static AttemptResult staleResult() { return {true, std::nullopt, {}, std::nullopt, std::nullopt, false, false}; }
        static AttemptResult answer(int status, std::string mode, std::optional<std::string> token = std::nullopt) {
            return {false, status, std::move(mode), std::nullopt, std::move(token), false, false};
        }
        static AttemptResult failure(std::string mode, std::string error) {
            return {false, std::nullopt, std::move(mode), std::move(error), std::nullopt, false, false};
        }
        static AttemptResult noAnswer(std::string mode, std::string error) {
            auto result = failure(std::move(mode), std::move(error));
            result.unanswered = true;
            return result;
        }
        /// The backend could not be reached: no answer, or a gateway saying so.
        bool backendUnreachable() const {
            return unanswered || (status && (*status == 502 || *status == 503 || *status == 504));
        }
    };
    struct SignedAddress {
        bool stale = false;
        std::optional<std::string> url;
    };

    static constexpr const char* signedUrlMode = "signed_url";
    static constexpr const char* jwtFallbackMode = "jwt_fallback";
    static constexpr const char* noRouteReason = "No signed URL available and JWT fallback not configured";
    static constexpr const char* sessionOverReason = "Session expired: sign in again to upload";
    static bool present(const std::optional<std::string>& text) { return text && !text->empty(); }
    static NativeUploadEvent event(NativeUploadEventKind kind) {
        NativeUploadEvent made;
        made.kind = kind;
        return made;
    }

    void publish(const NativeUploadEvent& event) const;
    /// Puts one sequence back in the queue unless it is queued or uploading. Under the lock.
    void queueAgainLocked(std::int64_t sequence);

    // The queue and its drain (UploadWorkerQueue.cpp).
    void startDrainTask(std::uint64_t generation);
    void drainLoop(std::uint64_t generation);
    std::optional<std::int64_t> nextPendingSequence(std::uint64_t generation);

    // One chunk's attempts and their retry rules (UploadWorkerAttempt.cpp).
    /// `buffer` holds the chunk's bytes; the caller keeps it for its next chunk, so memory is
    /// not asked for and given back once per chunk.
    void upload(std::int64_t sequence, std::uint64_t generation, std::vector<std::uint8_t>& buffer);
    /// `data` is lent to the request and comes back unchanged.
    AttemptResult attemptUpload(const std::string& recordingId, std::int64_t sequence, std::vector<std::uint8_t>& data,
                                std::uint64_t generation);
    /// Lists a sequence as failed for good (unless it is uploaded) and reports it. `unreachable`:
    /// its last attempt found no backend, so it goes again once an upload gets through.
    void recordFailure(std::int64_t sequence, std::uint64_t generation, const std::string& text, bool logIt,
                       bool unreachable = false);
    /// An upload got through: the chunks that ran out of attempts while the backend could not
    /// be reached go again at once.
    void requeueFailedWhileUnreachable(std::uint64_t generation);
    /// After a 401 on the authorised route that sent `used`: true when a newer token is ready
    /// for the next attempt (another upload refreshed it already, or the provider gave one).
    bool renewToken(const std::optional<std::string>& used, std::uint64_t generation);
    bool isSessionOver() const;

    // The pool of pre-signed addresses (UploadWorkerSignedAddresses.cpp).
    SignedAddress signedURL(const std::string& recordingId, std::int64_t sequence, std::uint64_t generation);

    mutable std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> recordingId_;
    std::optional<std::string> recordingSecret_;
    std::optional<std::string> anonKey_;
    std::optional<std::string> authToken_;
    std::optional<std::string> supabaseUrl_;
    std::deque<std::int64_t> pendingSequences_;
    std::set<std::int64_t> pendingSet_;
    std::set<std::int64_t> inFlightSequences_;
    std::set<std::int64_t> uploadedSequencesSet_;
    /// The number of uploads that had got through when each sequence's last upload did.
    std::map<std::int64_t, std::uint64_t> uploadedAt_;
    std::uint64_t uploadsDone_ = 0;
    std::uint64_t uploadsTakenBack_ = 0;
    std::map<std::int64_t, std::string> failedChunksMap_;
    std::map<std::int64_t, std::int64_t> unstoredChunkFrames_;
    /// Of the failed chunks, those whose last attempt found no backend.
    std::set<std::int64_t> failedWhileUnreachable_;
    std::map<std::int64_t, std::string> urlPool_;
    bool draining_ = false;
    std::shared_ptr<DrainGroup> activeGroup_;
    std::int64_t lastSequenceValue_ = 0;
    Date nextSignedUrlFetchAllowedAt_ = Date::min();
    /// Held while a batch of signed addresses is fetched, so only one is asked for at a time.
    std::mutex urlFetchLock_;

    std::mutex drainsLock_;
    std::vector<Drain> drains_;
    bool shutDown_ = false;

    mutable std::mutex eventLock_;
    std::shared_ptr<const EventHandler> onEvent_;

    std::shared_ptr<ChunkStore> chunkStore_;
    std::shared_ptr<HTTPClient> http_;
    std::shared_ptr<SignedURLProvider> urlProvider_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<CoreLogger> logger_;
    const Config config_;
    std::shared_ptr<AccessTokenProvider> tokens_;
    std::mutex renewLock_;
    /// The provider said the session is over: the authorised route waits for a new token.
    bool sessionExpired_ = false;
};

}  // namespace kavrel
