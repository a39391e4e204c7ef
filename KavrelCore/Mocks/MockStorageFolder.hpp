#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace kavrel {

/// Where the mock storage keeps the chunks it accepts: one folder per recording key below
/// `root`, one file per sequence ("00007.aac"), so a meeting recorded in mock mode can still be
/// found on disk. Thread-safe: every write replaces its file atomically.
class MockStorageFolder {
public:
    explicit MockStorageFolder(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    /// The folder name of a recording key: every "/" and ":" becomes "_" (as in the mock
    /// upload addresses). Nothing when the result is not 1 to 128 ASCII letters, digits, "_"
    /// and "-" starting with a letter or digit, so no key can climb out of `root` or hide a file.
    static std::optional<std::string> folderName(std::string_view recordingKey);

    /// The file of one chunk; nothing when the key has no folder name.
    std::optional<std::filesystem::path> chunkFile(std::string_view recordingKey, std::int64_t sequence) const;

    /// Writes one chunk's bytes, replacing an earlier copy of the same sequence. Fails with
    /// `invalid_argument` when the key has no folder name, else with the file system's error.
    std::expected<void, std::error_code> store(std::string_view recordingKey, std::int64_t sequence,
                                               std::span<const std::uint8_t> bytes) const;

private:
    std::filesystem::path root_;
};

}  // namespace kavrel
