#pragma once

#include "KavrelCore/Recording/RecoveryStore.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

namespace kavrel {

/// The recovery record as "active_recording.json" in the given folder, written atomically with
/// mode 0600 (it holds the upload secret). A record whose recording id fails
/// `RecordingIdCheck` is neither written nor read back. The folder must be this user's own
/// real folder (`PrivateFolder::secure`, checked on every read and write) and the record a
/// regular file, read without following a link; otherwise nothing is read or written.
///
/// A record that exists but cannot be read as one (broken JSON, a wrong type, a refused id or
/// a count beyond what a recording can hold) is set aside under a name of its own
/// ("active_recording.corrupt-<seconds since 1970>.json"), never deleted, so whatever it still
/// tells can be read by hand; `load` then answers nothing.
class FileRecoveryStore final : public RecoveryStore {
public:
    /// Creates the folder (mode 0700) when missing; a failure is ignored.
    explicit FileRecoveryStore(std::filesystem::path directory, std::shared_ptr<CoreLogger> logger = nullptr);

    std::optional<RecordingManifest> load() override;
    void save(const RecordingManifest& manifest) override;
    void clear() override;

    const std::filesystem::path& fileURL() const { return file_; }

private:
    /// Under the lock.
    void setAside(const std::string& reason);

    std::filesystem::path file_;
    std::shared_ptr<CoreLogger> logger_;
    std::mutex lock_;
};

}  // namespace kavrel
