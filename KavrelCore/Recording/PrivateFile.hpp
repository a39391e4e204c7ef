#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace kavrel::PrivateFile {

/// Creates `directory` and every missing folder above it with mode 0700; folders that exist
/// are left as they are.
std::expected<void, std::error_code> createDirectories(const std::filesystem::path& directory);

/// Writes `bytes` to `file` so that it holds either its old content or exactly the new bytes:
/// a temporary file (mode 0600) in the same folder, fsync, rename over the target, fsync of
/// the folder. A failure leaves no temporary file behind. The folder must exist.
std::expected<void, std::error_code> writeAtomically(const std::filesystem::path& file,
                                                     std::span<const std::byte> bytes);

}  // namespace kavrel::PrivateFile
