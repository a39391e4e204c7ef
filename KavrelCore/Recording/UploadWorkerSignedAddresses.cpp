#include "KavrelCore/Recording/UploadWorker.hpp"

#include "KavrelCore/Networking/WebURL.hpp"

namespace kavrel {

UploadWorker::SignedAddress UploadWorker::signedURL(const std::string& recordingId, std::int64_t sequence,
                                                    std::uint64_t generation) {
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return {true, std::nullopt};
        if (const auto pooled = urlPool_.find(sequence); pooled != urlPool_.end()) return {false, pooled->second};
    }
    // One batch at a time: uploads that miss the pool together wait for the batch one of them
    // asked for, which usually holds their addresses too, instead of each asking for its own.
    std::lock_guard fetching(urlFetchLock_);
    std::optional<std::string> secret;
    Date fetchAllowedAt;
    std::int64_t start = sequence;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return {true, std::nullopt};
        if (const auto pooled = urlPool_.find(sequence); pooled != urlPool_.end()) return {false, pooled->second};
        secret = recordingSecret_;
        fetchAllowedAt = nextSignedUrlFetchAllowedAt_;
        // The batch starts at the earliest upload under way that still lacks an address, so it
        // serves the uploads waiting behind this one too, whichever of them got here first.
        for (const auto inFlight : inFlightSequences_) {
            if (inFlight >= start) break;
            if (!urlPool_.contains(inFlight) && sequence - inFlight < config_.urlBatchSize) start = inFlight;
        }
    }
    if (!present(secret)) return {};
    if (clock_->now() < fetchAllowedAt) return {};

    const auto fetched = urlProvider_->fetchSignedURLs(recordingId, *secret, start, config_.urlBatchSize);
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
        refilled.startSequence = start;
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
    failed.startSequence = start;
    failed.count = config_.urlBatchSize;
    failed.retryAfterSeconds = pause;
    publish(failed);
    logger_->warn("signed url fetch failed (status=" + (status ? std::to_string(*status) : std::string("-")) +
                  "); backoff " + std::to_string(static_cast<long long>(pause)) + "s");
    return {};
}

}  // namespace kavrel
