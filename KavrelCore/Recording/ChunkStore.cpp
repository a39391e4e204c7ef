/*
 * Keeps encoded chunks as one file each, in a folder per recording. An operation on a recording
 * first turns the id into a path, and a refused id gives no path, which ends it there. Reading,
 * writing, listing and deleting then have `PrivateFolder` check the folders on the way before the
 * file itself is touched. `store` remembers the last folder it prepared, under `lock_`, so that a
 * run of chunks does not make it each time; `removeAll` clears that memory before it deletes.
 */
#include "KavrelCore/Recording/ChunkStore.hpp"

#include "KavrelCore/Support/IntegerText.hpp"

#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Recording/RecordingIdCheck.hpp"
#include "KavrelCore/Recording/RecordingLimits.hpp"
#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <sys/statvfs.h>

namespace kavrel {

namespace {

constexpr std::string_view chunkExtension = ".aac";

ChunkStoreError invalidId() {
    return {ChunkStoreError::Code::invalidRecordingId, "Recording id refused: it may only hold letters, digits, '_', '-' and ':'"};
}

ChunkStoreError fileSystemError(const std::error_code& error) {
    return {ChunkStoreError::Code::fileSystem, error.message()};
}

ChunkStoreError unsafeFolder(std::string reason) {
    return {ChunkStoreError::Code::fileSystem, "Chunk folder refused: " + std::move(reason)};
}

constexpr std::string_view chunksFolderName = "kavrel_chunks";

}  // namespace

ChunkStore::ChunkStore(std::filesystem::path root, FreeSpace freeSpace, Look look)
    : root_(std::move(root)), freeSpace_(std::move(freeSpace)), look_(std::move(look)) {}

std::string ChunkStore::safeRecordingId(std::string_view recordingId) {
    // Reversible, so two recordings never share a folder (and one's clean-up never takes the
    // other's chunks); ids of letters, digits, "-" and "_" keep their own name.
    return WebURL::percentEncoded(recordingId);
}

// Five digits are a minimum, not a limit: 7 gives "00007.aac", 123456 gives "123456.aac". Text
// order is therefore not number order, which is why `storedSequences` sorts the parsed numbers.
std::string ChunkStore::filename(std::int64_t sequence) { return fmt::format("{:05}{}", sequence, chunkExtension); }

// The id check sits here, at the base of the path, so `chunkDirectory` and `chunkURL` inherit the
// refusal.
std::optional<std::filesystem::path> ChunkStore::recordingDirectory(std::string_view recordingId) const {
    if (!RecordingIdCheck::isValid(recordingId)) return std::nullopt;
    return root_ / chunksFolderName / safeRecordingId(recordingId);
}

// Does not check the id itself: callers must have had it accepted first, by `RecordingIdCheck` or
// by getting a path for it. The root goes in apart from the rest, so the folders below it can be
// checked one by one.
std::expected<void, std::string> ChunkStore::checkChain(std::string_view recordingId, bool create) const {
    return PrivateFolder::prepare(
        root_, std::filesystem::path(chunksFolderName) / safeRecordingId(recordingId) / "chunks", create);
}

std::optional<std::filesystem::path> ChunkStore::chunkDirectory(std::string_view recordingId) const {
    auto folder = recordingDirectory(recordingId);
    if (!folder) return std::nullopt;
    return *folder / "chunks";
}

std::optional<std::filesystem::path> ChunkStore::chunkURL(std::string_view recordingId, std::int64_t sequence) const {
    auto folder = chunkDirectory(recordingId);
    if (!folder) return std::nullopt;
    return *folder / filename(sequence);
}

// Takes no lock, because `store` calls it while holding `lock_`, and a `std::mutex` must not be
// locked twice by one thread.
std::expected<void, ChunkStoreError> ChunkStore::prepareDirectory(std::string_view recordingId) {
    if (!RecordingIdCheck::isValid(recordingId)) return std::unexpected(invalidId());
    if (auto checked = checkChain(recordingId, true); !checked) return std::unexpected(unsafeFolder(checked.error()));
    return {};
}

std::expected<std::int64_t, ChunkStoreError> ChunkStore::store(std::string_view recordingId, std::int64_t sequence,
                                                               std::span<const std::uint8_t> data) {
    const auto file = chunkURL(recordingId, sequence);
    if (!file) return std::unexpected(invalidId());
    std::lock_guard guard(lock_);
    // The folder is made once per recording, not per chunk; a write that finds it gone (removed
    // from outside) makes it again. Its chain is still checked before every write: a folder
    // swapped or loosened meanwhile is refused.
    if (preparedFolder_ != file->parent_path()) {
        if (auto prepared = prepareDirectory(recordingId); !prepared) return std::unexpected(prepared.error());
        // Set only after success, so a failed preparation is tried again with the next chunk. One
        // folder is remembered: chunks of two recordings arriving in turn prepare every time,
        // which costs time but changes no result.
        preparedFolder_ = file->parent_path();
    } else if (auto checked = checkChain(recordingId, false);
               !checked && std::filesystem::exists(std::filesystem::symlink_status(file->parent_path()))) {
        // Reached only when the check fails and something still stands at the folder's path, even
        // a dangling link. If nothing is there, the failed check is let pass, and the write below
        // runs into the missing folder and has it made again.
        return std::unexpected(unsafeFolder(checked.error()));
    }
    auto written = AtomicFile::writeIntoFolder(*file, data);
    if (!written && written.error() == std::errc::no_such_file_or_directory) {
        // Making the folder again runs the full check as well. There is one retry only; if the
        // second write fails, its error is returned.
        if (auto prepared = prepareDirectory(recordingId); !prepared) return std::unexpected(prepared.error());
        written = AtomicFile::writeIntoFolder(*file, data);
    }
    if (!written) return std::unexpected(fileSystemError(written.error()));
    return static_cast<std::int64_t>(data.size());
}

bool ChunkStore::read(std::string_view recordingId, std::int64_t sequence, std::vector<std::uint8_t>& into) const {
    const auto file = chunkURL(recordingId, sequence);
    // The order counts: id, then folders, then file. When one of the first two fails, `into` is
    // left untouched.
    return file && checkChain(recordingId, false) && PrivateFolder::readFile(*file, into);
}

std::optional<std::vector<std::uint8_t>> ChunkStore::read(std::string_view recordingId, std::int64_t sequence) const {
    const auto file = chunkURL(recordingId, sequence);
    if (!file || !checkChain(recordingId, false)) return std::nullopt;
    auto bytes = PrivateFolder::readFile(*file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Asks `look_` alone and opens nothing, without the folder check that `read` makes. So `present`
// does not promise that a `read` will succeed.
ChunkStore::Presence ChunkStore::exists(std::string_view recordingId, std::int64_t sequence) const {
    const auto file = chunkURL(recordingId, sequence);
    if (!file) return Presence::absent;
    const auto found = look_(*file);
    if (!found) return Presence::unknown;
    return *found ? Presence::present : Presence::absent;
}

std::expected<bool, std::error_code> ChunkStore::lookOnDisk(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // "Not there" comes with an error code of its own (no such file, or a part of the path that
    // is no folder); only a status that could not be read at all is a failure to look.
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (error) return std::unexpected(error);
    // A status of `none` without an error code still means that nothing was learnt; the substitute
    // I/O error keeps it from counting as present.
    if (status.type() == std::filesystem::file_type::none) return std::unexpected(std::make_error_code(std::errc::io_error));
    return true;
}

void ChunkStore::remove(std::string_view recordingId, std::int64_t sequence) {
    const auto file = chunkURL(recordingId, sequence);
    if (!file || !checkChain(recordingId, false)) return;
    std::error_code ignored;
    // Takes away a link itself, not its target. A file that is already gone is no error, so
    // removing twice does no harm.
    std::filesystem::remove(*file, ignored);
}

std::vector<std::int64_t> ChunkStore::storedSequences(std::string_view recordingId) const {
    std::vector<std::int64_t> sequences;
    const auto folder = chunkDirectory(recordingId);
    if (!folder || !checkChain(recordingId, false)) return sequences;
    std::error_code error;
    std::filesystem::directory_iterator entries(*folder, error);
    // A folder that cannot be opened gives no entries, and a failed step ends the loop with the
    // numbers found so far. An empty or short result is therefore no proof that no other chunk
    // exists.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        // The size test drops a file named just ".aac", so at least one character is left to
        // parse: "00042.aac" leaves "00042".
        if (name.size() <= chunkExtension.size() || !name.ends_with(chunkExtension)) continue;
        // A name beyond what a recording can hold is no chunk of ours.
        if (auto sequence = parseInteger(std::string_view(name).substr(0, name.size() - chunkExtension.size()));
            sequence && *sequence >= 1 && RecordingLimits::isPlausibleSequence(*sequence)) {
            sequences.push_back(*sequence);
        }
    }
    // A directory is listed in no particular order.
    std::sort(sequences.begin(), sequences.end());
    return sequences;
}

void ChunkStore::removeAll(std::string_view recordingId) {
    const auto folder = recordingDirectory(recordingId);
    // Only a folder of ours, reached through folders of ours, is taken away.
    if (!folder || !PrivateFolder::prepare(root_, std::filesystem::path(chunksFolderName) / folder->filename(), false)) {
        return;
    }
    std::error_code missing;
    // A recording folder without "chunks" may still be deleted, but a "chunks" that is there must
    // pass the check or everything stays. `symlink_status` looks at a link itself, so even a
    // dangling one counts as there.
    if (std::filesystem::exists(std::filesystem::symlink_status(*folder / "chunks", missing)) &&
        !PrivateFolder::secure(*folder / "chunks")) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        // Cleared whichever recording it belongs to; another recording only prepares its folder
        // once more. The lock guards this field, not the deletion below.
        preparedFolder_.clear();
    }
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);  // does not follow symbolic links
}

std::vector<std::string> ChunkStore::checkFolders() const {
    std::vector<std::string> problems;
    const auto top = root_ / chunksFolderName;
    for (const auto& folder : {root_, top}) {
        std::error_code error;
        // A folder not made yet is no problem. If "kavrel_chunks" is missing, opening it below
        // fails and the loop does not run.
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) continue;
        if (auto checked = PrivateFolder::secure(folder); !checked) {
            problems.push_back(checked.error());
            return problems;  // nothing below it can be trusted
        }
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(top, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto recording = entries->path();
        if (auto checked = PrivateFolder::secure(recording); !checked) {
            problems.push_back(checked.error());
            // One bad recording folder is reported without going into it, and the others are still
            // checked; a bad root or "kavrel_chunks" ends the whole check above.
            continue;
        }
        std::error_code missing;
        if (!std::filesystem::exists(std::filesystem::symlink_status(recording / "chunks", missing))) continue;
        if (auto checked = PrivateFolder::secure(recording / "chunks"); !checked) problems.push_back(checked.error());
    }
    return problems;
}

std::expected<void, ChunkStoreError> ChunkStore::checkWritable() const {
    if (auto checked = PrivateFolder::prepare(root_, chunksFolderName, true); !checked) {
        return std::unexpected(unsafeFolder(checked.error()));
    }
    // Lies beside the recording folders, not in a "chunks" folder, so `storedSequences` does not
    // come across it.
    const auto probe = root_ / chunksFolderName / ".write-check";
    static constexpr std::uint8_t byte = 0;
    const auto written = AtomicFile::writeIntoFolder(probe, std::span<const std::uint8_t>(&byte, 1));
    std::error_code ignored;
    // Runs before the result is looked at, so the probe is cleared away after a failed write too.
    // A failed removal does not fail the check.
    std::filesystem::remove(probe, ignored);
    if (!written) return std::unexpected(fileSystemError(written.error()));
    return {};
}

std::optional<std::int64_t> ChunkStore::availableDiskBytes() const { return freeSpace_(root_); }

std::optional<std::int64_t> ChunkStore::volumeFreeSpace(const std::filesystem::path& folder) {
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
    // `f_bavail` leaves out blocks reserved for privileged users and counts in units of
    // `f_frsize`: 1,000,000 blocks of 4,096 bytes give 4,096,000,000. The cast widens before
    // multiplying, and the cap below keeps a huge volume from turning negative in the signed
    // result.
    const auto bytes = static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
    return static_cast<std::int64_t>(std::min<unsigned long long>(bytes, INT64_MAX));
}

}  // namespace kavrel
