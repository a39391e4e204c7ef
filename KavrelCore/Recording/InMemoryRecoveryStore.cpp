#include "KavrelCore/Recording/InMemoryRecoveryStore.hpp"

namespace kavrel {

std::optional<RecordingManifest> InMemoryRecoveryStore::load() {
    std::lock_guard guard(lock_);
    return manifest_;
}

void InMemoryRecoveryStore::save(const RecordingManifest& manifest) {
    std::lock_guard guard(lock_);
    manifest_ = manifest;
}

void InMemoryRecoveryStore::clear() {
    std::lock_guard guard(lock_);
    manifest_.reset();
}

}  // namespace kavrel
