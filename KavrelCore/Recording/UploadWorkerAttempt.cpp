/*
 * Takes one queued chunk from its file to storage, trying a signed address first and a
 * bearer-token request when there is none. The drain's children call upload, which loops over
 * attemptUpload and ends in a stored chunk, a recorded failure or a silent return. The network
 * work runs without lock_, so the generation is compared again after each wait before shared state
 * changes; a mismatch means another recording has taken over and the result is dropped. A success
 * also puts chunks that failed during an outage back in the queue.
 */
#include "KavrelCore/Recording/UploadWorker.hpp"

#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Support/Backoff.hpp"

namespace kavrel {

// Expects the sequence to be in inFlightSequences_ already, where nextPendingSequence puts it. The
// success branch and recordFailure take it out again; a stale return leaves the sets alone, as
// they may by then serve another recording. The caller reuses buffer from chunk to chunk.
void UploadWorker::upload(std::int64_t sequence, std::uint64_t generation, std::vector<std::uint8_t>& buffer) {
    std::string recordingId;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || !recordingId_) return;
        recordingId = *recordingId_;
    }
    // A file that cannot be read is not retried here, since another attempt would have no bytes to
    // send.
    if (!chunkStore_->read(recordingId, sequence, buffer)) {
        recordFailure(sequence, generation, "Chunk file missing before upload", false);
        return;
    }

    std::optional<std::string> lastError;
    bool unreachable = false;
    bool renewed = false;
    for (int attempt = 1; attempt <= config_.maxUploadAttempts; ++attempt) {
        if (Task::isCurrentCancelled()) break;
        const auto result = attemptUpload(recordingId, sequence, buffer, generation);
        if (result.stale) return;
        if (result.sessionOver) {
            // Retrying cannot help until the user signs in again; the chunk stays on disk.
            recordFailure(sequence, generation, sessionOverReason, false);
            return;
        }
        // 409 counts as stored: the signed PUT refuses to overwrite, so a repeat after a lost
        // answer finds the object already in place.
        if (result.status && ((*result.status >= 200 && *result.status <= 299) || *result.status == 409)) {
            bool current = false;
            {
                std::lock_guard guard(lock_);
                if (generation == generation_) {
                    current = true;
                    uploadedSequencesSet_.insert(sequence);
                    // The running count doubles as a clock for requeueIdleSince. If a caller took
                    // mark 7 and this upload then ends as number 8, 8 > 7 keeps the chunk from
                    // being queued again.
                    uploadedAt_[sequence] = ++uploadsDone_;
                    failedChunksMap_.erase(sequence);
                    failedWhileUnreachable_.erase(sequence);
                    urlPool_.erase(sequence);
                    // Leaves the in-flight set in the same hold of the lock that marks the chunk
                    // uploaded, so no other thread can find it in neither set and queue it again.
                    inFlightSequences_.erase(sequence);
                }
            }
            // The file stays until the server's list acknowledges the chunk: storage can still
            // lose an object it once accepted, and then only this copy can fill the gap.
            if (current) {
                auto uploaded = event(NativeUploadEventKind::uploaded);
                uploaded.sequence = sequence;
                uploaded.statusCode = *result.status;
                uploaded.attempt = attempt;
                uploaded.mode = result.mode;
                publish(uploaded);
                requeueFailedWhileUnreachable(generation);
            }
            return;
        }
        // Overwritten on each round, so the last attempt that ran decides whether the chunk counts
        // as failed by an outage.
        unreachable = result.backendUnreachable();
        if (result.status) {
            lastError = "HTTP " + std::to_string(*result.status) + " via " + result.mode;
            // A refused signed address is dropped from the pool; otherwise signedURL would hand
            // the same one to the next attempt.
            if ((*result.status == 401 || *result.status == 403) && result.mode == signedUrlMode) {
                std::lock_guard guard(lock_);
                if (generation == generation_) urlPool_.erase(sequence);
            }
            // An expired token: one refresh, then straight on with the new token.
            if (*result.status == 401 && result.mode == jwtFallbackMode && !renewed) {
                // Set before the renewal, so one upload asks at most once. The continue skips the
                // pause but still uses up an attempt.
                renewed = true;
                if (renewToken(result.token, generation)) continue;
                if (isSessionOver()) {
                    logger_->warn("chunk " + std::to_string(sequence) + " waits for a new sign-in: the session has expired");
                    recordFailure(sequence, generation, sessionOverReason, false);
                    return;
                }
            }
        } else {
            lastError = result.error;
        }
        // No pause follows the last attempt, as nothing is left to wait for.
        if (attempt < config_.maxUploadAttempts) {
            (void)clock_->sleep(Backoff::uploadDelay(attempt));  // a cancelled sleep ends at the check above
        }
    }
    // A cancelled loop ends here too, which takes the chunk out of flight; with no attempt made,
    // the text is "unknown".
    recordFailure(sequence, generation, lastError.value_or("unknown"), true, unreachable);
}

// Works on a copy because requeue takes lock_ itself. The set is not cleared here:
// queueAgainLocked removes each chunk as it queues it, and skips those already pending or in
// flight when two uploads succeed together.
void UploadWorker::requeueFailedWhileUnreachable(std::uint64_t generation) {
    std::vector<std::int64_t> again;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || failedWhileUnreachable_.empty()) return;
        again.assign(failedWhileUnreachable_.begin(), failedWhileUnreachable_.end());
    }
    // The backend answers again: nothing waits for the next finalise poll or a retry.
    logger_->info(std::to_string(again.size()) + " chunk(s) that failed while the backend was unreachable go again");
    requeue(std::move(again));
}

// Ends the chunk's time in flight and files the reason under failedChunksMap_, where retryFailed
// finds it. A stale or already acknowledged chunk produces no event.
void UploadWorker::recordFailure(std::int64_t sequence, std::uint64_t generation, const std::string& text, bool logIt,
                                 bool unreachable) {
    bool report = false;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return;
        inFlightSequences_.erase(sequence);
        // The server may have acknowledged it meanwhile: then it is not a failure.
        if (!uploadedSequencesSet_.contains(sequence)) {
            failedChunksMap_[sequence] = text;
            if (unreachable) {
                failedWhileUnreachable_.insert(sequence);
            } else {
                // A later failure of another kind cancels the earlier mark, so the next success
                // does not requeue this chunk by itself.
                failedWhileUnreachable_.erase(sequence);
            }
            report = true;
        }
    }
    if (!report) return;
    auto failed = event(NativeUploadEventKind::failed);
    failed.sequence = sequence;
    failed.message = text;
    publish(failed);
    if (logIt) {
        logger_->warn("chunk " + std::to_string(sequence) + " failed after " + std::to_string(config_.maxUploadAttempts) +
                      " attempts: " + text);
    }
}

// Makes one request at most for the chunk. data is moved into the request and moved back before
// the answer is examined, so the caller can send the same bytes again.
UploadWorker::AttemptResult UploadWorker::attemptUpload(const std::string& recordingId, std::int64_t sequence,
                                                        std::vector<std::uint8_t>& data,
                                                        std::uint64_t generation) {
    bool hasSecret;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return AttemptResult::staleResult();
        hasSecret = present(recordingSecret_);
    }

    std::optional<std::string> address;
    if (hasSecret) {
        // No address is not an error: while fetching is paused after a failure, for instance, the
        // chunk takes the token route below.
        auto signedAddress = signedURL(recordingId, sequence, generation);
        if (signedAddress.stale) return AttemptResult::staleResult();
        address = std::move(signedAddress.url);
    }
    if (address) {
        HTTPRequest request;
        request.url = *address;
        request.method = "PUT";
        request.headers = {{"Content-Type", "audio/aac"}, {"x-upsert", "false"}};
        request.body = std::move(data);  // lent to the request, not copied
        request.timeout = config_.uploadTimeout;
        const auto response = http_->send(request);
        // Has to come before the returns, or the next attempt would send an empty body.
        data = std::move(*request.body);
        if (!response) return AttemptResult::noAnswer(signedUrlMode, response.error().description);
        return AttemptResult::answer(response->statusCode, signedUrlMode);
    }

    std::optional<std::string> base;
    std::optional<std::string> anonKey;
    std::optional<std::string> token;
    {
        std::lock_guard guard(lock_);
        // Checked again because signedURL may have waited on the network. Address, key and token
        // are read in one hold, so they belong together.
        if (generation != generation_) return AttemptResult::staleResult();
        base = supabaseUrl_;
        anonKey = anonKey_;
        token = authToken_;
    }
    if (!base || !anonKey) return AttemptResult::failure(jwtFallbackMode, noRouteReason);
    // Tested on this route alone: a signed PUT carries no token, so it can go on after the session
    // has ended.
    if (isSessionOver()) {
        auto over = AttemptResult::failure(jwtFallbackMode, sessionOverReason);
        over.sessionOver = true;
        return over;
    }
    const auto url = WebURL::appendingPath(*base, "storage/v1/object/recordings/" + recordingId + "/chunks/" +
                                                      ChunkStore::filename(sequence));
    if (!url) return AttemptResult::failure(jwtFallbackMode, "Invalid backend address");

    auto fallback = event(NativeUploadEventKind::jwtFallbackUpload);
    fallback.sequence = sequence;
    publish(fallback);
    HTTPRequest request;
    request.url = *url;
    request.method = "POST";
    request.headers = {{"Content-Type", "audio/aac"},
                       {"apikey", *anonKey},
                       {"Authorization", "Bearer " + token.value_or(*anonKey)},
                       {"x-upsert", "true"}};
    request.idempotent = true;  // the same bytes replace the same object
    request.body = std::move(data);
    request.timeout = config_.uploadTimeout;
    const auto response = http_->send(request);
    data = std::move(*request.body);
    if (!response) return AttemptResult::noAnswer(jwtFallbackMode, response.error().description);
    // Hands back the token that was sent, so that renewToken can tell whether another upload has
    // replaced it since.
    return AttemptResult::answer(response->statusCode, jwtFallbackMode, token);
}

// True means a token other than the refused one is ready to try. False leaves upload to check
// isSessionOver and otherwise go on with its usual pauses.
bool UploadWorker::renewToken(const std::optional<std::string>& used, std::uint64_t generation) {
    // Uploads that got their 401 together renew once: the others find the new token here.
    std::lock_guard renewing(renewLock_);
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return false;
        if (authToken_ && authToken_ != used) return true;
    }
    if (!tokens_) return false;
    // Runs with renewLock_ held but lock_ free, so queueing and other uploads go on during the
    // refresh.
    auto fresh = tokens_->refreshedAccessToken();
    const bool over = !fresh && tokens_->isSessionExpired();
    std::lock_guard guard(lock_);
    if (generation != generation_) return false;
    if (fresh) {
        authToken_ = std::move(fresh);
        return true;
    }
    // From here on, attempts on the token route end before sending anything.
    if (over) sessionExpired_ = true;
    return false;
}

bool UploadWorker::isSessionOver() const {
    std::lock_guard guard(lock_);
    return sessionExpired_;
}

}  // namespace kavrel
