#include "KavrelCore/Recording/ChunkStore.hpp"

#include "KavrelCore/Support/IntegerText.hpp"

#include "KavrelCore/Recording/RecordingIdCheck.hpp"
#include "KavrelCore/Recording/RecordingLimits.hpp"
#include "KavrelCore/Support/AtomicFile.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

}  // namespace

ChunkStore::ChunkStore(std::filesystem::path root) : root_(std::move(root)) {}

std::string ChunkStore::safeRecordingId(std::string_view recordingId) {
    std::string safe(recordingId);
    std::replace(safe.begin(), safe.end(), '/', '_');
    std::replace(safe.begin(), safe.end(), ':', '_');
    return safe;
}

std::string ChunkStore::filename(std::int64_t sequence) { return fmt::format("{:05}{}", sequence, chunkExtension); }

std::optional<std::filesystem::path> ChunkStore::recordingDirectory(std::string_view recordingId) const {
    if (!RecordingIdCheck::isValid(recordingId)) return std::nullopt;
    return root_ / "kavrel_chunks" / safeRecordingId(recordingId);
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

std::expected<void, ChunkStoreError> ChunkStore::prepareDirectory(std::string_view recordingId) {
    const auto folder = chunkDirectory(recordingId);
    if (!folder) return std::unexpected(invalidId());
    if (auto made = AtomicFile::createPrivateFolder(*folder); !made) return std::unexpected(fileSystemError(made.error()));
    return {};
}

std::expected<std::int64_t, ChunkStoreError> ChunkStore::store(std::string_view recordingId, std::int64_t sequence,
                                                               std::span<const std::uint8_t> data) {
    const auto file = chunkURL(recordingId, sequence);
    if (!file) return std::unexpected(invalidId());
    std::lock_guard guard(lock_);
    // The folder is made once per recording, not per chunk; a write that finds it gone (removed
    // from outside) makes it again.
    if (preparedFolder_ != file->parent_path()) {
        if (auto prepared = prepareDirectory(recordingId); !prepared) return std::unexpected(prepared.error());
        preparedFolder_ = file->parent_path();
    }
    auto written = AtomicFile::writeIntoFolder(*file, data);
    if (!written && written.error() == std::errc::no_such_file_or_directory) {
        if (auto prepared = prepareDirectory(recordingId); !prepared) return std::unexpected(prepared.error());
        written = AtomicFile::writeIntoFolder(*file, data);
    }
    if (!written) return std::unexpected(fileSystemError(written.error()));
    return static_cast<std::int64_t>(data.size());
}

std::optional<std::vector<std::uint8_t>> ChunkStore::read(std::string_view recordingId, std::int64_t sequence) const {
    const auto file = chunkURL(recordingId, sequence);
    if (!file) return std::nullopt;
    // One open, one size query and (normally) one read: this runs once per upload.
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != bytes.size()) return std::nullopt;  // shrank or failed while being read
    return bytes;
}

bool ChunkStore::exists(std::string_view recordingId, std::int64_t sequence) const {
    const auto file = chunkURL(recordingId, sequence);
    if (!file) return false;
    std::error_code error;
    return std::filesystem::exists(*file, error);
}

void ChunkStore::remove(std::string_view recordingId, std::int64_t sequence) {
    const auto file = chunkURL(recordingId, sequence);
    if (!file) return;
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
}

std::vector<std::int64_t> ChunkStore::storedSequences(std::string_view recordingId) const {
    std::vector<std::int64_t> sequences;
    const auto folder = chunkDirectory(recordingId);
    if (!folder) return sequences;
    std::error_code error;
    std::filesystem::directory_iterator entries(*folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.size() <= chunkExtension.size() || !name.ends_with(chunkExtension)) continue;
        // A name beyond what a recording can hold is no chunk of ours.
        if (auto sequence = parseInteger(std::string_view(name).substr(0, name.size() - chunkExtension.size()));
            sequence && *sequence >= 1 && RecordingLimits::isPlausibleSequence(*sequence)) {
            sequences.push_back(*sequence);
        }
    }
    std::sort(sequences.begin(), sequences.end());
    return sequences;
}

void ChunkStore::removeAll(std::string_view recordingId) {
    const auto folder = recordingDirectory(recordingId);
    if (!folder) return;
    std::lock_guard guard(lock_);
    preparedFolder_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);  // does not follow symbolic links
}

std::optional<std::int64_t> ChunkStore::availableDiskBytes() const {
    struct statvfs volume {};
    if (::statvfs(root_.c_str(), &volume) != 0) return std::nullopt;
    const auto bytes = static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
    return static_cast<std::int64_t>(std::min<unsigned long long>(bytes, INT64_MAX));
}

}  // namespace kavrel
