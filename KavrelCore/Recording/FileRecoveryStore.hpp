#pragma once

#include "KavrelCore/Recording/RecoveryStore.hpp"

#include <filesystem>
#include <mutex>

namespace kavrel {

/// The recovery record as "active_recording.json" in the given folder, written atomically with
/// mode 0600 (it holds the upload secret). A record whose recording id fails
/// `RecordingIdCheck` is neither written nor read back. The folder must be this user's own
/// real folder (`PrivateFolder::secure`, checked on every read and write) and the record a
/// regular file, read without following a link; otherwise nothing is read or written.
class FileRecoveryStore final : public RecoveryStore {
public:
    /// Creates the folder (mode 0700) when missing; a failure is ignored.
    explicit FileRecoveryStore(std::filesystem::path directory);

    std::optional<RecordingManifest> load() override;
    void save(const RecordingManifest& manifest) override;
    void clear() override;

    const std::filesystem::path& fileURL() const { return file_; }

private:
    std::filesystem::path file_;
    std::mutex lock_;
};

}  // namespace kavrel
