#pragma once

#include "KavrelCore/Recording/RecoveryStore.hpp"

#include <mutex>

namespace kavrel {

/// A recovery store that keeps the record in memory only.
class InMemoryRecoveryStore final : public RecoveryStore {
public:
    std::optional<RecordingManifest> load() override;
    void save(const RecordingManifest& manifest) override;
    void clear() override;

private:
    std::mutex lock_;
    std::optional<RecordingManifest> manifest_;
};

}  // namespace kavrel
