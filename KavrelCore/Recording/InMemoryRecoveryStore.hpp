/*
 * Declares a recovery store without files: records are handed out as copies and are gone once the
 * store is destroyed.
 */
#pragma once

#include "KavrelCore/Recording/RecoveryStore.hpp"

#include <map>
#include <mutex>

namespace kavrel {

/// A recovery store that keeps the records in memory only.
class InMemoryRecoveryStore final : public RecoveryStore {
public:
    std::optional<RecordingManifest> load() override;
    void save(const RecordingManifest& manifest) override;
    void clear() override;
    std::vector<RecordingManifest> kept() override;
    void keep(const RecordingManifest& manifest) override;
    void forget(const std::string& recordingId) override;

private:
    std::mutex lock_;
    // Empty until the first `save` and again after `clear`, which leaves `kept_` alone.
    std::optional<RecordingManifest> manifest_;
    std::map<std::string, RecordingManifest> kept_;
};

}  // namespace kavrel
