#pragma once

#include "KavrelCore/Recording/ChunkStoreError.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kavrel {

/// The encoded chunks of recordings on disk, until the backend holds them:
/// root/kavrel_chunks/<safe id>/chunks/%05d.aac, each file exactly the stored bytes.
///
/// Every operation refuses a recording id that fails `RecordingIdCheck` (nothing is read,
/// written or removed), so no operation reaches outside its recording's folder. Folders are
/// made with mode 0700, chunk files written atomically with mode 0600. Before a chunk is
/// written, read or removed, every folder from the root down to the chunk folder is checked
/// (`PrivateFolder::secure`: ours, not a link, mode 0700); where one fails, nothing is done
/// there. Chunk files are read without following links. All operations are synchronous and
/// may be called from any thread; only `store` takes the lock.
/// `removeAll` forgets the folder `store` made, so the next chunk makes it again.
class ChunkStore {
public:
    /// Free bytes available to this user on the volume that holds `folder`; nothing when the
    /// volume cannot be asked.
    using FreeSpace = std::function<std::optional<std::int64_t>(const std::filesystem::path& folder)>;
    /// Whether a file is there: true or false, or the file system's error when it could not look.
    using Look = std::function<std::expected<bool, std::error_code>(const std::filesystem::path& file)>;
    /// What one look for a chunk file found. `unknown`: the file system could not look (an I/O
    /// or permission error), which says nothing of whether the file is there.
    enum class Presence { present, absent, unknown };

    /// `freeSpace` asks the volume of the root, `look` whether a file is there; the file
    /// system's own answers by default.
    explicit ChunkStore(std::filesystem::path root, FreeSpace freeSpace = volumeFreeSpace, Look look = lookOnDisk);

    /// The file system's answer for `folder`.
    static std::optional<std::int64_t> volumeFreeSpace(const std::filesystem::path& folder);
    /// The file system's answer for `file`: absent only when it is not there (nor a folder on
    /// its way), an error for any other failure.
    static std::expected<bool, std::error_code> lookOnDisk(const std::filesystem::path& file);

    /// The folder name of a recording id: the id percent-encoded (":" becomes "%3A"), so
    /// different ids always name different folders.
    static std::string safeRecordingId(std::string_view recordingId);
    /// "%05d.aac" of the sequence.
    static std::string filename(std::int64_t sequence);

    /// root/kavrel_chunks/<safe id>/chunks; nothing for an id that fails the check.
    std::optional<std::filesystem::path> chunkDirectory(std::string_view recordingId) const;
    std::optional<std::filesystem::path> chunkURL(std::string_view recordingId, std::int64_t sequence) const;

    /// Creates the chunk folder and every missing folder above it; an existing one is fine.
    std::expected<void, ChunkStoreError> prepareDirectory(std::string_view recordingId);
    /// Writes one chunk atomically, replacing an earlier file; answers the bytes written.
    std::expected<std::int64_t, ChunkStoreError> store(std::string_view recordingId, std::int64_t sequence,
                                                       std::span<const std::uint8_t> data);
    /// The whole chunk file, or nothing when it is missing or unreadable.
    std::optional<std::vector<std::uint8_t>> read(std::string_view recordingId, std::int64_t sequence) const;
    /// The same into `into` (its memory used again); false when missing or unreadable.
    bool read(std::string_view recordingId, std::int64_t sequence, std::vector<std::uint8_t>& into) const;
    /// Whether the chunk's file is there; `absent` for an id that fails the check.
    Presence exists(std::string_view recordingId, std::int64_t sequence) const;
    /// Deletes one chunk file; every failure is ignored.
    void remove(std::string_view recordingId, std::int64_t sequence);
    /// The sequence numbers of the chunk files, ascending (duplicates stay); empty when the
    /// folder is missing. Names outside 1 to `RecordingLimits::maxChunkSequence` are left out.
    /// Creates nothing.
    std::vector<std::int64_t> storedSequences(std::string_view recordingId) const;
    /// Deletes the recording's folder with everything in it; every failure is ignored.
    void removeAll(std::string_view recordingId);
    /// Checks the root, "kavrel_chunks" and every recording's folder in it as on every write, and
    /// tightens their modes; answers one line per folder that failed, for the log. Meant for the
    /// start of the application; creates and deletes nothing.
    std::vector<std::string> checkFolders() const;
    /// Whether a recording's chunks can be kept: makes the root and "kavrel_chunks" when missing,
    /// checks them as every write does, and writes and removes a small file there. Fails with
    /// the reason, for the log, when a chunk could not be stored.
    std::expected<void, ChunkStoreError> checkWritable() const;
    /// Free bytes on the volume of the root available to this user, or nothing when the
    /// volume cannot be asked (for example when the root does not exist).
    std::optional<std::int64_t> availableDiskBytes() const;

private:
    std::optional<std::filesystem::path> recordingDirectory(std::string_view recordingId) const;
    /// Checks (and with `create` first makes) the folders from the root to a chunk folder.
    std::expected<void, std::string> checkChain(std::string_view recordingId, bool create) const;

    std::filesystem::path root_;
    FreeSpace freeSpace_;
    Look look_;
    std::mutex lock_;
    std::filesystem::path preparedFolder_;  ///< the chunk folder `store` made last
};

}  // namespace kavrel
