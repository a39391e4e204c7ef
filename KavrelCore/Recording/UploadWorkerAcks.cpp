#include "KavrelCore/Recording/UploadWorker.hpp"

#include <algorithm>

namespace kavrel {

void UploadWorker::acceptServerAcks(const std::vector<std::int64_t>& sequences) {
    // The chunk files stay: storage can still lose an object it once listed, and until the
    // recording is finalised only this copy can fill the gap. The coordinator removes the
    // recording's folder after the finalise answer.
    std::lock_guard guard(lock_);
    for (const auto sequence : sequences) {
        uploadedSequencesSet_.insert(sequence);
        if (pendingSet_.erase(sequence) > 0) {
            pendingSequences_.erase(std::remove(pendingSequences_.begin(), pendingSequences_.end(), sequence),
                                    pendingSequences_.end());
        }
        failedChunksMap_.erase(sequence);
        failedWhileUnreachable_.erase(sequence);
        urlPool_.erase(sequence);
    }
}

void UploadWorker::requeue(std::vector<std::int64_t> sequences) {
    std::sort(sequences.begin(), sequences.end());
    {
        std::lock_guard guard(lock_);
        for (const auto sequence : sequences) queueAgainLocked(sequence);
    }
    scheduleDrain();
}

std::uint64_t UploadWorker::uploadMark() const {
    std::lock_guard guard(lock_);
    return uploadsDone_;
}

void UploadWorker::requeueIdleSince(std::vector<std::int64_t> sequences, std::uint64_t mark) {
    std::sort(sequences.begin(), sequences.end());
    {
        // One hold of the lock from the check to the queueing: a chunk whose upload ended since
        // the caller looked (its look cannot have seen that upload) is left alone, and so is one
        // still under way, so no chunk is sent twice because a look was a moment old.
        std::lock_guard guard(lock_);
        for (const auto sequence : sequences) {
            const auto done = uploadedAt_.find(sequence);
            if (done != uploadedAt_.end() && done->second > mark) continue;
            queueAgainLocked(sequence);
        }
    }
    scheduleDrain();
}

void UploadWorker::queueAgainLocked(std::int64_t sequence) {
    if (pendingSet_.contains(sequence) || inFlightSequences_.contains(sequence)) return;
    pendingSequences_.push_back(sequence);
    pendingSet_.insert(sequence);
    if (uploadedSequencesSet_.erase(sequence) > 0) ++uploadsTakenBack_;
    failedChunksMap_.erase(sequence);
    failedWhileUnreachable_.erase(sequence);
    lastSequenceValue_ = std::max(lastSequenceValue_, sequence);
}

void UploadWorker::retryFailed() {
    std::vector<std::int64_t> failed;
    {
        std::lock_guard guard(lock_);
        for (const auto& [sequence, text] : failedChunksMap_) failed.push_back(sequence);
    }
    requeue(std::move(failed));
}

}  // namespace kavrel
