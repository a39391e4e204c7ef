#include "KavrelCore/Recording/UploadWorker.hpp"

#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Recording/RecordingIdCheck.hpp"
#include "KavrelCore/Support/Backoff.hpp"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <stop_token>

namespace kavrel {

namespace {

constexpr const char* signedUrlMode = "signed_url";
constexpr const char* jwtFallbackMode = "jwt_fallback";
constexpr const char* noRouteReason = "No signed URL available and JWT fallback not configured";
constexpr const char* sessionOverReason = "Session expired: sign in again to upload";

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

NativeUploadEvent event(NativeUploadEventKind kind) {
    NativeUploadEvent made;
    made.kind = kind;
    return made;
}

}  // namespace

std::shared_ptr<UploadWorker> UploadWorker::create(std::shared_ptr<ChunkStore> chunkStore,
                                                   std::shared_ptr<HTTPClient> http,
                                                   std::shared_ptr<SignedURLProvider> urlProvider,
                                                   std::shared_ptr<Clock> clock, std::shared_ptr<CoreLogger> logger,
                                                   Config config, std::shared_ptr<AccessTokenProvider> tokens) {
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
        drains = std::move(drains_);
    }
    for (auto& drain : drains) drain.task.cancel();
}

void UploadWorker::shutdown() {
    std::vector<Drain> drains;
    {
        std::lock_guard guard(drainsLock_);
        shutDown_ = true;
        drains = std::move(drains_);
    }
    for (auto& drain : drains) drain.task.cancel();
    drains.clear();  // joins, outside every lock
}

void UploadWorker::setOnEvent(EventHandler handler) {
    auto shared = handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(eventLock_);
    onEvent_ = std::move(shared);
}

void UploadWorker::publish(const NativeUploadEvent& uploadEvent) const {
    std::shared_ptr<const EventHandler> handler;
    {
        std::lock_guard guard(eventLock_);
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
        pendingSequences_.clear();
        pendingSet_.clear();
        inFlightSequences_.clear();
        uploadedSequencesSet_.clear();
        failedChunksMap_.clear();
        urlPool_.clear();
        draining_ = false;
        lastSequenceValue_ = 0;
        nextSignedUrlFetchAllowedAt_ = Date::min();
    }
    {
        // Uploads of the earlier recording stop at once; their outcomes would be dropped anyway.
        std::lock_guard guard(drainsLock_);
        for (auto& drain : drains_) {
            if (drain.generation != generation) drain.task.cancel();
        }
    }
    if (!valid) {
        logger_->error("uploader refused a recording id that fails the id check");
        return std::unexpected(UploadWorkerError{UploadWorkerError::Code::invalidRecordingId,
                                                 "Recording id refused: it may only hold letters, digits, '_', '-' and ':'"});
    }

    (void)chunkStore_->prepareDirectory(recordingId);
    bool signedUrl;
    bool jwtFallback;
    {
        std::lock_guard guard(lock_);
        signedUrl = present(recordingSecret_);
        jwtFallback = present(anonKey_);
    }
    auto configured = event(NativeUploadEventKind::configured);
    configured.mode = signedUrl ? signedUrlMode : (jwtFallback ? jwtFallbackMode : "none");
    publish(configured);
    logger_->info("uploader configured recording=" + ChunkStore::safeRecordingId(recordingId) +
                  " signedUrl=" + (signedUrl ? "true" : "false") + " jwtFallback=" + (jwtFallback ? "true" : "false"));
    return {};
}

void UploadWorker::updateAuthToken(std::optional<std::string> token) {
    bool resume = false;
    {
        std::lock_guard guard(lock_);
        resume = sessionExpired_ && token && recordingId_;
        if (token) sessionExpired_ = false;
        authToken_ = std::move(token);
    }
    // Signed in again: what waited for the new session goes out now.
    if (resume) retryFailed();
}

bool UploadWorker::isSessionOver() const {
    std::lock_guard guard(lock_);
    return sessionExpired_;
}

bool UploadWorker::renewToken(const std::optional<std::string>& used, std::uint64_t generation) {
    // Uploads that got their 401 together renew once: the others find the new token here.
    std::lock_guard renewing(renewLock_);
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return false;
        if (authToken_ && authToken_ != used) return true;
    }
    if (!tokens_) return false;
    auto fresh = tokens_->refreshedAccessToken();
    const bool over = !fresh && tokens_->isSessionExpired();
    std::lock_guard guard(lock_);
    if (generation != generation_) return false;
    if (fresh) {
        authToken_ = std::move(fresh);
        return true;
    }
    if (over) sessionExpired_ = true;
    return false;
}

void UploadWorker::enqueue(std::span<const std::uint8_t> data, std::int64_t sequence, bool isFinal, double, int) {
    std::optional<std::string> recordingId;
    std::uint64_t generation;
    {
        std::lock_guard guard(lock_);
        recordingId = recordingId_;
        generation = generation_;
    }
    if (!recordingId) {
        logger_->warn("enqueue before configure \xe2\x80\x94 chunk " + std::to_string(sequence) + " dropped");
        return;
    }

    const auto stored = chunkStore_->store(*recordingId, sequence, data);
    if (!stored) {
        bool report = false;
        {
            std::lock_guard guard(lock_);
            if (generation == generation_ && !uploadedSequencesSet_.contains(sequence)) {
                failedChunksMap_[sequence] = "Disk write failed: " + stored.error().message;
                report = true;
            }
        }
        if (report) {
            auto failed = event(NativeUploadEventKind::failed);
            failed.sequence = sequence;
            failed.message = "Disk write failed";
            publish(failed);
        }
        return;
    }

    {
        std::lock_guard guard(lock_);
        // A new recording took over meanwhile: the chunk stays on disk under its own recording.
        if (generation != generation_) return;
        lastSequenceValue_ = std::max(lastSequenceValue_, sequence);
        if (!uploadedSequencesSet_.contains(sequence) && !pendingSet_.contains(sequence) &&
            !inFlightSequences_.contains(sequence)) {
            pendingSequences_.push_back(sequence);
            pendingSet_.insert(sequence);
        }
    }
    auto storedEvent = event(NativeUploadEventKind::stored);
    storedEvent.sequence = sequence;
    storedEvent.count = *stored;
    if (isFinal) storedEvent.mode = "final";
    publish(storedEvent);
    scheduleDrain();
}

void UploadWorker::acceptServerAcks(const std::vector<std::int64_t>& sequences) {
    std::optional<std::string> recordingId;
    {
        std::lock_guard guard(lock_);
        for (const auto sequence : sequences) {
            uploadedSequencesSet_.insert(sequence);
            if (pendingSet_.erase(sequence) > 0) {
                pendingSequences_.erase(std::remove(pendingSequences_.begin(), pendingSequences_.end(), sequence),
                                        pendingSequences_.end());
            }
            failedChunksMap_.erase(sequence);
            urlPool_.erase(sequence);
        }
        recordingId = recordingId_;
    }
    if (!recordingId) return;
    for (const auto sequence : sequences) chunkStore_->remove(*recordingId, sequence);
}

void UploadWorker::requeue(std::vector<std::int64_t> sequences) {
    std::sort(sequences.begin(), sequences.end());
    {
        std::lock_guard guard(lock_);
        for (const auto sequence : sequences) {
            if (pendingSet_.contains(sequence) || inFlightSequences_.contains(sequence)) continue;
            pendingSequences_.push_back(sequence);
            pendingSet_.insert(sequence);
            uploadedSequencesSet_.erase(sequence);
            failedChunksMap_.erase(sequence);
            lastSequenceValue_ = std::max(lastSequenceValue_, sequence);
        }
    }
    scheduleDrain();
}

void UploadWorker::retryFailed() {
    std::vector<std::int64_t> failed;
    {
        std::lock_guard guard(lock_);
        for (const auto& [sequence, text] : failedChunksMap_) failed.push_back(sequence);
    }
    requeue(std::move(failed));
}

void UploadWorker::scheduleDrain() {
    std::uint64_t generation = 0;
    std::shared_ptr<DrainGroup> running;
    bool start = false;
    {
        std::lock_guard guard(lock_);
        if (draining_) {
            running = activeGroup_;
        } else {
            draining_ = true;
            generation = generation_;
            start = true;
        }
    }
    if (running) {
        // New work for the running drain: it fills free upload slots at once.
        {
            std::lock_guard guard(running->lock);
            running->wake = true;
        }
        running->changed.notify_all();
    }
    if (!start) return;
    publish(event(NativeUploadEventKind::uploadGuardStarted));
    startDrainTask(generation);
}

void UploadWorker::startDrainTask(std::uint64_t generation) {
    std::vector<Drain> ended;
    {
        std::lock_guard guard(drainsLock_);
        if (shutDown_) return;
        for (auto it = drains_.begin(); it != drains_.end();) {
            if (it->finished->load()) {
                ended.push_back(std::move(*it));
                it = drains_.erase(it);
            } else {
                ++it;
            }
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        Task task([weak = weak_from_this(), generation, finished] {
            if (auto self = weak.lock()) self->drainLoop(generation);
            finished->store(true);
        });
        drains_.push_back(Drain{std::move(task), std::move(finished), generation});
    }
    // `ended` joins here, outside the locks; those threads have finished their work.
}

std::optional<std::int64_t> UploadWorker::nextPendingSequence(std::uint64_t generation) {
    std::lock_guard guard(lock_);
    if (generation != generation_) return std::nullopt;
    while (!pendingSequences_.empty()) {
        const auto sequence = pendingSequences_.front();
        pendingSequences_.pop_front();
        pendingSet_.erase(sequence);
        if (uploadedSequencesSet_.contains(sequence)) continue;
        inFlightSequences_.insert(sequence);
        return sequence;
    }
    return std::nullopt;
}

void UploadWorker::drainLoop(std::uint64_t generation) {
    // A sliding window: start uploads until the window is full or the queue is empty; start
    // more whenever an upload ends or new work arrives; the group ends when nothing runs and
    // the queue yields nothing. The drain keeps the worker alive until every child is joined.
    struct Child {
        Task task;
        bool done = false;
    };
    const int window = std::max(1, config_.maxParallelUploads);
    const auto group = std::make_shared<DrainGroup>();
    std::list<Child> children;
    int running = 0;
    {
        std::lock_guard guard(lock_);
        if (generation == generation_) activeGroup_ = group;
    }

    const std::stop_token stop = Task::currentStopToken();
    std::stop_callback cancelChildren(stop, [&] {
        std::lock_guard guard(group->lock);
        for (auto& child : children) child.task.cancel();
        group->changed.notify_all();
    });

    std::unique_lock guard(group->lock);
    while (true) {
        bool exhausted = false;
        while (running < window && !stop.stop_requested()) {
            guard.unlock();
            const auto sequence = nextPendingSequence(generation);
            guard.lock();
            if (!sequence) {
                exhausted = true;
                break;
            }
            ++running;
            auto child = children.emplace(children.end());
            child->task = Task([this, sequence = *sequence, generation, child, &group, &running] {
                // A child goes on with the next queued chunk when its own is done: one thread
                // (and one open connection) per place in the window, not per chunk.
                for (std::optional<std::int64_t> next = sequence; next && !Task::isCurrentCancelled();
                     next = nextPendingSequence(generation)) {
                    upload(*next, generation);
                }
                std::lock_guard childGuard(group->lock);
                child->done = true;
                --running;
                group->wake = true;
                group->changed.notify_all();
            });
            if (stop.stop_requested()) child->task.cancel();
        }
        if (running == 0 && (exhausted || stop.stop_requested())) break;
        group->changed.wait(guard, stop, [&] { return group->wake; });
        group->wake = false;

        std::list<Child> ended;
        for (auto it = children.begin(); it != children.end();) {
            auto next = std::next(it);
            if (it->done) ended.splice(ended.end(), children, it);
            it = next;
        }
        guard.unlock();
        ended.clear();  // joins threads that are done
        guard.lock();
    }
    // Every child has ended; the list is taken out under the lock, which the stop callback
    // reads it under, and joined outside.
    std::list<Child> remaining;
    remaining.splice(remaining.end(), children);
    guard.unlock();
    remaining.clear();

    bool more = false;
    std::int64_t uploadedCount = 0;
    std::int64_t failedCount = 0;
    {
        std::lock_guard lockGuard(lock_);
        if (activeGroup_ == group) activeGroup_.reset();
        if (generation != generation_) return;  // the recording changed; its new drain reports
        draining_ = false;
        more = !pendingSequences_.empty();
        uploadedCount = static_cast<std::int64_t>(uploadedSequencesSet_.size());
        failedCount = static_cast<std::int64_t>(failedChunksMap_.size());
    }
    if (more && !stop.stop_requested()) {
        scheduleDrain();
        return;
    }
    auto drained = event(NativeUploadEventKind::drained);
    drained.uploadedCount = uploadedCount;
    drained.failedCount = failedCount;
    publish(drained);
    publish(event(NativeUploadEventKind::uploadGuardEnded));
}

void UploadWorker::upload(std::int64_t sequence, std::uint64_t generation) {
    std::string recordingId;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || !recordingId_) return;
        recordingId = *recordingId_;
    }
    auto data = chunkStore_->read(recordingId, sequence);
    if (!data) {
        recordFailure(sequence, generation, "Chunk file missing before upload", false);
        return;
    }

    std::optional<std::string> lastError;
    bool renewed = false;
    for (int attempt = 1; attempt <= config_.maxUploadAttempts; ++attempt) {
        if (Task::isCurrentCancelled()) break;
        const auto result = attemptUpload(recordingId, sequence, *data, generation);
        if (result.stale) return;
        if (result.sessionOver) {
            // Retrying cannot help until the user signs in again; the chunk stays on disk.
            recordFailure(sequence, generation, sessionOverReason, false);
            return;
        }
        if (result.status && ((*result.status >= 200 && *result.status <= 299) || *result.status == 409)) {
            bool current = false;
            {
                std::lock_guard guard(lock_);
                if (generation == generation_) {
                    current = true;
                    uploadedSequencesSet_.insert(sequence);
                    failedChunksMap_.erase(sequence);
                    urlPool_.erase(sequence);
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
            }
            return;
        }
        if (result.status) {
            lastError = "HTTP " + std::to_string(*result.status) + " via " + result.mode;
            if ((*result.status == 401 || *result.status == 403) && result.mode == signedUrlMode) {
                std::lock_guard guard(lock_);
                if (generation == generation_) urlPool_.erase(sequence);
            }
            // An expired token: one refresh, then straight on with the new token.
            if (*result.status == 401 && result.mode == jwtFallbackMode && !renewed) {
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
        if (attempt < config_.maxUploadAttempts) {
            (void)clock_->sleep(Backoff::uploadDelay(attempt));  // a cancelled sleep ends at the check above
        }
    }
    recordFailure(sequence, generation, lastError.value_or("unknown"), true);
}

void UploadWorker::recordFailure(std::int64_t sequence, std::uint64_t generation, const std::string& text, bool logIt) {
    bool report = false;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return;
        inFlightSequences_.erase(sequence);
        // The server may have acknowledged it meanwhile: then it is not a failure.
        if (!uploadedSequencesSet_.contains(sequence)) {
            failedChunksMap_[sequence] = text;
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
        data = std::move(*request.body);
        if (!response) return AttemptResult::failure(signedUrlMode, response.error().description);
        return AttemptResult::answer(response->statusCode, signedUrlMode);
    }

    std::optional<std::string> base;
    std::optional<std::string> anonKey;
    std::optional<std::string> token;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return AttemptResult::staleResult();
        base = supabaseUrl_;
        anonKey = anonKey_;
        token = authToken_;
    }
    if (!base || !anonKey) return AttemptResult::failure(jwtFallbackMode, noRouteReason);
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
    request.body = std::move(data);
    request.timeout = config_.uploadTimeout;
    const auto response = http_->send(request);
    data = std::move(*request.body);
    if (!response) return AttemptResult::failure(jwtFallbackMode, response.error().description);
    return AttemptResult::answer(response->statusCode, jwtFallbackMode, token);
}

UploadWorker::SignedAddress UploadWorker::signedURL(const std::string& recordingId, std::int64_t sequence,
                                                    std::uint64_t generation) {
    std::optional<std::string> secret;
    Date fetchAllowedAt;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return {true, std::nullopt};
        if (const auto pooled = urlPool_.find(sequence); pooled != urlPool_.end()) return {false, pooled->second};
        secret = recordingSecret_;
        fetchAllowedAt = nextSignedUrlFetchAllowedAt_;
    }
    if (!present(secret)) return {};
    if (clock_->now() < fetchAllowedAt) return {};

    const auto fetched = urlProvider_->fetchSignedURLs(recordingId, *secret, sequence, config_.urlBatchSize);
    if (fetched) {
        std::int64_t pooledCount = 0;
        std::optional<std::string> found;
        {
            std::lock_guard guard(lock_);
            if (generation != generation_) return {true, std::nullopt};
            for (const auto& address : *fetched) {
                // Only secure addresses (plain http only to a backend on this computer) may carry a chunk.
                if (!WebURL::isPermittedFrom(address.url, supabaseUrl_.value_or(""))) continue;
                urlPool_[address.sequence] = address.url;
                ++pooledCount;
            }
            if (const auto pooled = urlPool_.find(sequence); pooled != urlPool_.end()) found = pooled->second;
        }
        auto refilled = event(NativeUploadEventKind::urlPoolRefilled);
        refilled.startSequence = sequence;
        refilled.count = pooledCount;
        publish(refilled);
        return {false, std::move(found)};
    }

    const auto status = fetched.error().httpStatus();
    const double pause = (status == 401 || status == 403) ? config_.urlFetchAuthFailureBackoff
                                                          : config_.urlFetchFailureBackoff;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return {true, std::nullopt};
        nextSignedUrlFetchAllowedAt_ = clock_->now() + secondsToDuration(pause);
    }
    auto failed = event(NativeUploadEventKind::urlFetchFailed);
    failed.statusCode = status;
    failed.startSequence = sequence;
    failed.count = config_.urlBatchSize;
    failed.retryAfterSeconds = pause;
    publish(failed);
    logger_->warn("signed url fetch failed (status=" + (status ? std::to_string(*status) : std::string("-")) +
                  "); backoff " + std::to_string(static_cast<long long>(pause)) + "s");
    return {};
}

std::vector<std::int64_t> UploadWorker::uploadedSequences() const {
    std::lock_guard guard(lock_);
    return {uploadedSequencesSet_.begin(), uploadedSequencesSet_.end()};
}

std::vector<std::int64_t> UploadWorker::pendingSequencesSnapshot() const {
    std::lock_guard guard(lock_);
    std::set<std::int64_t> all(pendingSet_);
    all.insert(inFlightSequences_.begin(), inFlightSequences_.end());
    return {all.begin(), all.end()};
}

std::vector<FailedChunk> UploadWorker::failedChunks() const {
    std::lock_guard guard(lock_);
    std::vector<FailedChunk> chunks;
    for (const auto& [sequence, text] : failedChunksMap_) {
        if (uploadedSequencesSet_.contains(sequence)) continue;
        chunks.push_back({sequence, text.empty() ? "unknown" : text});
    }
    return chunks;
}

std::int64_t UploadWorker::lastSequence() const {
    std::lock_guard guard(lock_);
    return lastSequenceValue_;
}

bool UploadWorker::isIdle() const {
    std::lock_guard guard(lock_);
    return pendingSequences_.empty() && inFlightSequences_.empty();
}

bool UploadWorker::signedUrlEnabled() const {
    std::lock_guard guard(lock_);
    return present(recordingSecret_);
}

bool UploadWorker::jwtFallbackEnabled() const {
    std::lock_guard guard(lock_);
    return present(anonKey_);
}

}  // namespace kavrel
