/*
 * Sets up, reports and ends the state that the uploader's drains work on. `configure` swaps the
 * recording and raises the generation, by which uploads still running can tell that they are
 * stale. `lock_` guards the recording and its sets, `drainsLock_` the background tasks and
 * `eventLock_` the callback; the methods here take them one after another, never nested. Event
 * handlers and joins run with none of them held.
 */
#include "KavrelCore/Recording/UploadWorker.hpp"

#include "KavrelCore/Recording/RecordingIdCheck.hpp"

namespace kavrel {

std::shared_ptr<UploadWorker> UploadWorker::create(std::shared_ptr<ChunkStore> chunkStore,
                                                   std::shared_ptr<HTTPClient> http,
                                                   std::shared_ptr<SignedURLProvider> urlProvider,
                                                   std::shared_ptr<Clock> clock, std::shared_ptr<CoreLogger> logger,
                                                   Config config, std::shared_ptr<AccessTokenProvider> tokens) {
    // The constructor is public because `make_shared` has to call it; the private tag type
    // reserves it for this function. Shared ownership from the start is what `shared_from_this`
    // relies on.
    return std::make_shared<UploadWorker>(Private{}, std::move(chunkStore), std::move(http), std::move(urlProvider),
                                          std::move(clock), std::move(logger), config, std::move(tokens));
}

UploadWorker::UploadWorker(Private, std::shared_ptr<ChunkStore> chunkStore, std::shared_ptr<HTTPClient> http,
                           std::shared_ptr<SignedURLProvider> urlProvider, std::shared_ptr<Clock> clock,
                           std::shared_ptr<CoreLogger> logger, Config config,
                           std::shared_ptr<AccessTokenProvider> tokens)
    : chunkStore_(std::move(chunkStore)),
      http_(std::move(http)),
      urlProvider_(std::move(urlProvider)),
      clock_(std::move(clock)),
      logger_(std::move(logger)),
      config_(config),
      tokens_(std::move(tokens)) {}

UploadWorker::~UploadWorker() {
    // A running drain keeps the worker alive, so this runs either when none runs or on the
    // thread of the drain that let go last (whose own handle then detaches instead of joining).
    std::vector<Drain> drains;
    {
        std::lock_guard guard(drainsLock_);
        // Taken out under the lock but cancelled and joined after it, so a drain that wants
        // `drainsLock_` on its way out cannot deadlock with the join.
        drains = std::move(drains_);
    }
    for (auto& drain : drains) drain.task.cancel();
}

void UploadWorker::shutdown() {
    std::vector<Drain> drains;
    {
        std::lock_guard guard(drainsLock_);
        // Set in the same locked step that empties the list: a start that checks the flag under
        // this lock is either in the list taken here or sees the flag.
        shutDown_ = true;
        drains = std::move(drains_);
    }
    // All are cancelled before the first join, so the waits overlap instead of adding up.
    for (auto& drain : drains) drain.task.cancel();
    drains.clear();  // joins, outside every lock
}

void UploadWorker::setOnEvent(EventHandler handler) {
    // An empty handler becomes a null pointer, which leaves `publish` a single test for "no
    // callback".
    auto shared = handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(eventLock_);
    onEvent_ = std::move(shared);
}

void UploadWorker::publish(const NativeUploadEvent& uploadEvent) const {
    std::shared_ptr<const EventHandler> handler;
    {
        std::lock_guard guard(eventLock_);
        // The copied pointer keeps the handler alive through the call, even if `setOnEvent`
        // replaces it meanwhile. The old handler may therefore still be running after `setOnEvent`
        // has returned.
        handler = onEvent_;
    }
    if (handler) (*handler)(uploadEvent);
}

std::expected<void, UploadWorkerError> UploadWorker::configure(std::string recordingId,
                                                               std::optional<std::string> recordingSecret,
                                                               std::string supabaseUrl,
                                                               std::optional<std::string> anonKey,
                                                               std::optional<std::string> authToken) {
    const bool valid = RecordingIdCheck::isValid(recordingId);
    std::uint64_t generation;
    {
        std::lock_guard guard(lock_);
        // Raised in the same locked step that swaps the credentials, so no thread can see the new
        // ones under the old number. A refused id raises it too, which makes the earlier
        // recording's uploads stale as well.
        generation = ++generation_;
        if (valid) {
            recordingId_ = recordingId;
            recordingSecret_ = std::move(recordingSecret);
            supabaseUrl_ = std::move(supabaseUrl);
            anonKey_ = std::move(anonKey);
            authToken_ = std::move(authToken);
        } else {
            recordingId_.reset();
            recordingSecret_.reset();
            supabaseUrl_.reset();
            anonKey_.reset();
            authToken_.reset();
        }
        // The deque keeps the order and the set the membership of one queue; they must change
        // together.
        pendingSequences_.clear();
        pendingSet_.clear();
        inFlightSequences_.clear();
        // Emptying the uploaded set takes uploads back, so whoever compares this counter has to
        // see it move. `uploadsDone_` is left running, which keeps marks read earlier comparable.
        ++uploadsTakenBack_;
        uploadedSequencesSet_.clear();
        uploadedAt_.clear();
        failedChunksMap_.clear();
        unstoredChunkFrames_.clear();
        failedWhileUnreachable_.clear();
        urlPool_.clear();
        // A drain of the earlier generation may still be winding down; it must not keep one for
        // the new recording from starting.
        draining_ = false;
        lastSequenceValue_ = 0;
        nextSignedUrlFetchAllowedAt_ = Date::min();
    }
    {
        // Uploads of the earlier recording stop at once; their outcomes would be dropped anyway.
        std::lock_guard guard(drainsLock_);
        for (auto& drain : drains_) {
            // `lock_` was released before this, so a drain of the new generation may already be
            // listed; the comparison spares it. Cancelled drains are not waited for here.
            if (drain.generation != generation) drain.task.cancel();
        }
    }
    if (!valid) {
        logger_->error("uploader refused a recording id that fails the id check");
        return std::unexpected(UploadWorkerError{UploadWorkerError::Code::invalidRecordingId,
                                                 "Recording id refused: it may only hold letters, digits, '_', '-' and ':'"});
    }

    // Disk work, done outside the lock. A failure is only returned at the end, after `configured`
    // has been reported.
    const auto prepared = chunkStore_->prepareDirectory(recordingId);
    bool signedUrl;
    bool jwtFallback;
    {
        std::lock_guard guard(lock_);
        // Read from the members because the arguments were moved from.
        signedUrl = present(recordingSecret_);
        jwtFallback = present(anonKey_);
    }
    auto configured = event(NativeUploadEventKind::configured);
    // The secret wins: with both a secret and a key the mode is "signed_url", while the log line
    // shows both flags as true.
    configured.mode = signedUrl ? signedUrlMode : (jwtFallback ? jwtFallbackMode : "none");
    publish(configured);
    logger_->info("uploader configured recording=" + ChunkStore::safeRecordingId(recordingId) +
                  " signedUrl=" + (signedUrl ? "true" : "false") + " jwtFallback=" + (jwtFallback ? "true" : "false"));
    if (!prepared) {
        logger_->error("uploader: chunk folder unusable: " + prepared.error().message);
        return std::unexpected(UploadWorkerError{UploadWorkerError::Code::storageUnavailable, prepared.error().message});
    }
    return {};
}

void UploadWorker::updateAuthToken(std::optional<std::string> token) {
    bool resume = false;
    {
        std::lock_guard guard(lock_);
        // Worked out before the flag is cleared below. A call without a token leaves the flag set,
        // so the next real token still triggers the retry.
        resume = sessionExpired_ && token && recordingId_;
        if (token) sessionExpired_ = false;
        authToken_ = std::move(token);
    }
    // Signed in again: what waited for the new session goes out now.
    if (resume) retryFailed();
}

std::vector<std::int64_t> UploadWorker::uploadedSequences() const {
    std::lock_guard guard(lock_);
    return {uploadedSequencesSet_.begin(), uploadedSequencesSet_.end()};
}

std::vector<std::int64_t> UploadWorker::pendingSequencesSnapshot() const {
    std::lock_guard guard(lock_);
    // Merging through a set gives up queue order: 7 and 3 queued with 5 in flight come out as 3,
    // 5, 7.
    std::set<std::int64_t> all(pendingSet_);
    all.insert(inFlightSequences_.begin(), inFlightSequences_.end());
    return {all.begin(), all.end()};
}

std::vector<FailedChunk> UploadWorker::failedChunks() const {
    std::lock_guard guard(lock_);
    std::vector<FailedChunk> chunks;
    for (const auto& [sequence, text] : failedChunksMap_) {
        // The map can hold an entry for a chunk that counts as uploaded; the upload wins.
        if (uploadedSequencesSet_.contains(sequence)) continue;
        chunks.push_back({sequence, text.empty() ? "unknown" : text});
    }
    return chunks;
}

std::map<std::int64_t, std::int64_t> UploadWorker::unstoredChunkFrames() const {
    std::lock_guard guard(lock_);
    return unstoredChunkFrames_;
}

std::int64_t UploadWorker::lastSequence() const {
    std::lock_guard guard(lock_);
    return lastSequenceValue_;
}

std::size_t UploadWorker::pendingCount() const {
    std::lock_guard guard(lock_);
    // A sequence leaves the queue before it goes in flight: the two never share one.
    return pendingSet_.size() + inFlightSequences_.size();
}

std::vector<std::int64_t> UploadWorker::notUploadedAmong(const std::vector<std::int64_t>& sequences) const {
    std::vector<std::int64_t> left;
    // One lock for the whole walk, so the answer describes a single moment. Duplicates stay: {4,
    // 2, 4} with 2 uploaded gives {4, 4}.
    std::lock_guard guard(lock_);
    for (const auto sequence : sequences) {
        if (!uploadedSequencesSet_.contains(sequence)) left.push_back(sequence);
    }
    return left;
}

std::uint64_t UploadWorker::uploadsTakenBack() const {
    std::lock_guard guard(lock_);
    return uploadsTakenBack_;
}

bool UploadWorker::isIdle() const {
    std::lock_guard guard(lock_);
    // Says nothing of failed chunks: an idle worker may still list some in `failedChunks`.
    return pendingSequences_.empty() && inFlightSequences_.empty();
}

bool UploadWorker::signedUrlEnabled() const {
    std::lock_guard guard(lock_);
    return present(recordingSecret_);
}

bool UploadWorker::jwtFallbackEnabled() const {
    std::lock_guard guard(lock_);
    // Also true while the signed route is the reported mode.
    return present(anonKey_);
}

}  // namespace kavrel
