/*
 * Both `write` overloads end in `writeIntoFolder`, which creates the temporary file, sets its
 * mode, writes, flushes, closes, renames and then flushes the folder. The order matters: a rename
 * before the data is on disk could leave the final name pointing at incomplete contents after a
 * crash. Once the temporary file exists, a failure up to and including the rename removes it and
 * leaves the target as it was. Failures of these steps come back as error codes.
 */
#include "KavrelCore/Support/AtomicFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::AtomicFile {

namespace {

// Call this right after the failed system call, since a later call may overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

std::expected<void, std::error_code> writeAll(int fd, std::span<const std::uint8_t> contents) {
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(lastError());
        }
        // A write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
        // remaining 6.
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Makes the rename itself durable.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::expected<void, std::error_code> createPrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return {};
    }
    std::filesystem::path current;
    for (const auto& component : folder) {
        // For "a/b/c" this grows through "a", "a/b" and "a/b/c", so each parent exists before its
        // child is made.
        current /= component;
        if (::mkdir(current.c_str(), 0700) == 0) {
            // The umask may have taken bits away; the owner must keep all three.
            if (::chmod(current.c_str(), 0700) != 0) {
                return std::unexpected(lastError());
            }
            continue;
        }
        if (errno != EEXIST) {
            return std::unexpected(lastError());
        }
        // EEXIST also comes back for a plain file. stat follows symbolic links, so a link to a
        // directory passes as a folder.
        struct stat info{};
        if (::stat(current.c_str(), &info) != 0) {
            return std::unexpected(lastError());
        }
        if (!S_ISDIR(info.st_mode)) {
            return std::unexpected(std::make_error_code(std::errc::not_a_directory));
        }
    }
    return {};
}

std::expected<void, std::error_code> write(const std::filesystem::path& file, std::span<const std::uint8_t> contents) {
    if (file.has_parent_path()) {
        if (auto made = createPrivateFolder(file.parent_path()); !made) {
            return made;
        }
    }
    return writeIntoFolder(file, contents);
}

std::expected<void, std::error_code> writeIntoFolder(const std::filesystem::path& file,
                                                     std::span<const std::uint8_t> contents) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkostemp fills in the XXXXXX in place, so `temporary` then holds the real name that the
    // unlink and rename below need.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(lastError());
    }
    auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    };
    if (::fchmod(fd, 0600) != 0) {
        // Saved before close, which could change errno.
        const auto error = lastError();
        ::close(fd);
        return fail(error);
    }
    if (auto written = writeAll(fd, contents); !written) {
        ::close(fd);
        return fail(written.error());
    }
    if (::fsync(fd) != 0) {
        const auto error = lastError();
        ::close(fd);
        return fail(error);
    }
    if (::close(fd) != 0) {
        return fail(lastError());
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        return fail(lastError());
    }
    syncFolder(folder);
    return {};
}

std::expected<void, std::error_code> write(const std::filesystem::path& file, std::string_view contents) {
    return write(file, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
}

}  // namespace kavrel::AtomicFile
