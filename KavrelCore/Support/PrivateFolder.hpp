#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kavrel::PrivateFolder {

/// Checks a folder this app owns, without following a symbolic link: it must be a real folder
/// owned by this user, and its mode is tightened to 0700. Fails with a reason for the log when
/// the folder is missing, a link, something else than a folder or another user's; nothing is
/// changed or deleted then.
std::expected<void, std::string> secure(const std::filesystem::path& folder);

/// Makes `base / relative` with any missing folders (mode 0700), then checks `base` and every
/// folder below it down to the last with `secure`, top first. Folders above `base` are not ours
/// and are left as they are. With `create` false nothing is made, only checked.
std::expected<void, std::string> prepare(const std::filesystem::path& base, const std::filesystem::path& relative,
                                         bool create = true);

/// The whole regular file at `file`, read without following a symbolic link; fails with a reason
/// when it is missing, a link or not a regular file.
std::expected<std::vector<std::uint8_t>, std::string> readFile(const std::filesystem::path& file);

}  // namespace kavrel::PrivateFolder
