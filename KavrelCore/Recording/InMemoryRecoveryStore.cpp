/*
 * Holds one running record and a map of kept ones by recording id, each method taking the same
 * lock for its whole length.
 */
#include "KavrelCore/Recording/InMemoryRecoveryStore.hpp"

#include <algorithm>

namespace kavrel {

std::optional<RecordingManifest> InMemoryRecoveryStore::load() {
    std::lock_guard guard(lock_);
    return manifest_;
}

void InMemoryRecoveryStore::save(const RecordingManifest& manifest) {
    std::lock_guard guard(lock_);
    // Saving another recording first moves the running one to the kept records: with "a" running,
    // saving "b" keeps "a". Under the same id the record is just replaced.
    if (manifest_ && manifest_->recordingId != manifest.recordingId) kept_[manifest_->recordingId] = *manifest_;
    manifest_ = manifest;
}

void InMemoryRecoveryStore::clear() {
    std::lock_guard guard(lock_);
    manifest_.reset();
}

std::vector<RecordingManifest> InMemoryRecoveryStore::kept() {
    std::lock_guard guard(lock_);
    std::vector<RecordingManifest> records;
    for (const auto& [id, record] : kept_) records.push_back(record);
    // The map yields the records in id order, and the stable sort leaves those with equal
    // `startedAt` in that order.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.startedAt < b.startedAt; });
    return records;
}

void InMemoryRecoveryStore::keep(const RecordingManifest& manifest) {
    std::lock_guard guard(lock_);
    kept_[manifest.recordingId] = manifest;
}

void InMemoryRecoveryStore::forget(const std::string& recordingId) {
    std::lock_guard guard(lock_);
    kept_.erase(recordingId);
}

}  // namespace kavrel
