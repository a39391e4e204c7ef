#pragma once

#include "KavrelCore/Support/Clock.hpp"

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

/// A folder of this app where the user keeps it: made (mode 0700) when missing and checked with
/// `secure`. When the folder itself is a symbolic link, as a user makes who moved the folder to
/// another disk, the link is followed once, here, if the link belongs to this user and leads
/// to a folder of this user, which is then tightened to 0700 like any other; the answer is that
/// folder's real path, where nothing follows a link again. A link of someone else, or to
/// something not this user's, is refused with the reason.
std::expected<std::filesystem::path, std::string> resolveOwnFolder(const std::filesystem::path& folder);

/// A folder of this user that other programs read too (the desktop's applications folder):
/// made when missing (0700); it must not be a link and must be this user's; write access of the
/// group and of others is taken away, since whoever can write there can replace a file in it.
std::expected<void, std::string> secureShared(const std::filesystem::path& folder);

/// Moves an unreadable `file` aside within its folder, as "<stem>.corrupt-<seconds>.<ext>"
/// (with "-2", "-3", ... when that name is taken), never replacing anything; answers the new
/// path, or the reason it could not be moved.
std::expected<std::filesystem::path, std::string> setAside(const std::filesystem::path& file, Date now);

/// The whole regular file at `file`, read without following a symbolic link; fails with a reason
/// when it is missing, a link or not a regular file.
std::expected<std::vector<std::uint8_t>, std::string> readFile(const std::filesystem::path& file);
/// The same into `into`, whose memory is used again: for one who reads file after file.
std::expected<void, std::string> readFile(const std::filesystem::path& file, std::vector<std::uint8_t>& into);

}  // namespace kavrel::PrivateFolder
