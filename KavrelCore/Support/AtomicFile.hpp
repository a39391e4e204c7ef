#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace kavrel::AtomicFile {

/// Replaces `file` as a whole: a temporary file beside it (mode 0600) is written, flushed to
/// disk and renamed over it, so a reader or a crash sees either the old or the new contents.
/// Missing parent folders are made with `createPrivateFolder`.
std::expected<void, std::error_code> write(const std::filesystem::path& file, std::span<const std::uint8_t> contents);
std::expected<void, std::error_code> write(const std::filesystem::path& file, std::string_view contents);
/// The same, for a caller that has made the folder already (once, not per file).
std::expected<void, std::error_code> writeIntoFolder(const std::filesystem::path& file,
                                                     std::span<const std::uint8_t> contents);

/// Makes `folder` and any missing parents with mode 0700; folders that exist are left as they are.
std::expected<void, std::error_code> createPrivateFolder(const std::filesystem::path& folder);

}  // namespace kavrel::AtomicFile
