/*
 * Turns a recording key and a sequence into a file path below the root and writes chunk bytes
 * there. `store` goes through `chunkFile`, and that through `folderName`, so a refused key never
 * becomes a path.
 */
#include "KavrelCore/Mocks/MockStorageFolder.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"

#include <fmt/format.h>

namespace kavrel {

namespace {

// Plain ASCII ranges, since `std::isalnum` depends on the locale and is undefined for negative
// `char` values.
bool isAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

MockStorageFolder::MockStorageFolder(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::string> MockStorageFolder::folderName(std::string_view recordingKey) {
    // Replacing characters below keeps the length, so this limit also holds for the result; a
    // non-empty key is what makes `front()` valid.
    if (recordingKey.empty() || recordingKey.size() > 128) return std::nullopt;
    std::string name(recordingKey);
    for (char& c : name) {
        if (c == '/' || c == ':') c = '_';
    }
    if (!isAlphanumeric(name.front())) return std::nullopt;
    for (char c : name) {
        if (!isAlphanumeric(c) && c != '_' && c != '-') return std::nullopt;
    }
    return name;
}

std::optional<std::filesystem::path> MockStorageFolder::chunkFile(std::string_view recordingKey,
                                                                  std::int64_t sequence) const {
    const auto folder = folderName(recordingKey);
    if (!folder) return std::nullopt;
    // Five digits is a minimum width: 7 gives "00007.aac", 123456 gives "123456.aac".
    return root_ / *folder / fmt::format("{:05d}.aac", sequence);
}

std::expected<void, std::error_code> MockStorageFolder::store(std::string_view recordingKey, std::int64_t sequence,
                                                              std::span<const std::uint8_t> bytes) const {
    const auto file = chunkFile(recordingKey, sequence);
    if (!file) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return AtomicFile::write(*file, bytes);
}

}  // namespace kavrel
