#pragma once

#include "KavrelCore/Recording/RecoveryStore.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

namespace kavrel {

/// The running recording's record as "active_recording.json" in the given folder, and the
/// records kept apart as "pending_recordings/<recording id>.json" below it, each written
/// atomically with mode 0600 (they hold the upload secret) in folders of mode 0700. A record
/// whose recording id fails `RecordingIdCheck` is neither written nor read back, and no other
/// id becomes part of a path. The folders must be this user's own real folders
/// (`PrivateFolder::secure`, checked on every read and write) and the records regular files,
/// read without following a link; otherwise nothing is read or written.
///
/// A record that exists but cannot be read as one (broken JSON, a wrong type, a refused id, a
/// count beyond what a recording can hold, or a kept record under another recording's name) is
/// set aside under a name of its own ("active_recording.corrupt-<seconds since 1970>.json"),
/// never deleted, so whatever it still tells can be read by hand; it then reads as none.
class FileRecoveryStore final : public RecoveryStore {
public:
    /// Creates the folder (mode 0700) when missing; a failure is ignored.
    explicit FileRecoveryStore(std::filesystem::path directory, std::shared_ptr<CoreLogger> logger = nullptr);

    std::optional<RecordingManifest> load() override;
    void save(const RecordingManifest& manifest) override;
    void clear() override;
    std::vector<RecordingManifest> kept() override;
    void keep(const RecordingManifest& manifest) override;
    void forget(const std::string& recordingId) override;

    const std::filesystem::path& fileURL() const { return file_; }
    const std::filesystem::path& keptFolder() const { return keptFolder_; }

private:
    /// Under the lock. The record in `file`, or nothing; one that cannot be read is set aside.
    std::optional<RecordingManifest> readLocked(const std::filesystem::path& file);
    /// Under the lock. False when the record could not be written.
    bool keepLocked(const RecordingManifest& manifest);
    /// Under the lock.
    void setAside(const std::filesystem::path& file, const std::string& reason);

    std::filesystem::path file_;
    std::filesystem::path keptFolder_;
    std::shared_ptr<CoreLogger> logger_;
    std::mutex lock_;
};

}  // namespace kavrel
