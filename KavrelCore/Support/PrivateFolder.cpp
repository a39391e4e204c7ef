/*
 * Creates, checks and reads folders and files that must belong to the current user, and moves
 * damaged files out of the way. The checks open the path first and then examine the open
 * descriptor, so the thing checked is the thing opened even if the path is changed meanwhile.
 * prepare and resolveOwnFolder build on secure, which sets the exact mode; secureShared only takes
 * write access away. Failures come back as text that starts with the path concerned.
 */
#include "KavrelCore/Support/PrivateFolder.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::PrivateFolder {

namespace {

std::string reason(const std::filesystem::path& path, std::string_view what) {
    return path.string() + ": " + std::string(what);
}

// Why `path` could not be opened as a folder or file of ours.
std::string openFailure(const std::filesystem::path& path, int error) {
    struct stat info {};
    // Looked at before the error code, because opening a link with O_NOFOLLOW fails with a code
    // that does not plainly say so. The caller's errno arrives as a parameter since lstat may
    // overwrite it.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return reason(path, "is a symbolic link");
    if (error == ENOTDIR) return reason(path, "is not a folder");
    return reason(path, std::strerror(error));
}

// Owns one descriptor and closes it on each return path. Copying is barred because two owners
// would close the same number twice; a negative value from a failed open is left alone.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::expected<void, std::string> secure(const std::filesystem::path& folder) {
    // O_NOFOLLOW covers only the last component of the path; links in the folders above it are
    // still followed.
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(openFailure(folder, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(reason(folder, std::strerror(errno)));
    if (info.st_uid != ::geteuid()) return std::unexpected(reason(folder, "belongs to another user"));
    // The mask takes in the set-id and sticky bits too, so 0750 and 02700 both become 0700, while
    // a folder already at 0700 is not touched.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        return std::unexpected(reason(folder, std::strerror(errno)));
    }
    return {};
}

std::expected<void, std::string> prepare(const std::filesystem::path& base, const std::filesystem::path& relative,
                                         bool create) {
    if (create) {
        if (auto made = AtomicFile::createPrivateFolder(base); !made) {
            return std::unexpected(reason(base, made.error().message()));
        }
    }
    // Top down, each folder checked before anything is made inside it.
    std::filesystem::path current = base;
    // For base "/a" and relative "b/c" the order is /a, /a/b, /a/b/c. With create false, a missing
    // folder fails in secure.
    if (auto checked = secure(current); !checked) return checked;
    for (const auto& component : relative) {
        current /= component;
        // EEXIST is no failure here: secure decides next whether what exists is a real folder of
        // this user.
        if (create && ::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(reason(current, std::strerror(errno)));
        }
        if (auto checked = secure(current); !checked) return checked;
    }
    return {};
}

std::expected<std::filesystem::path, std::string> resolveOwnFolder(const std::filesystem::path& folder) {
    struct stat link {};
    if (::lstat(folder.c_str(), &link) != 0) {
        // Only a missing entry leads to creation; another lstat error, such as a denied search, is
        // reported.
        if (errno != ENOENT) return std::unexpected(reason(folder, std::strerror(errno)));
        if (auto made = AtomicFile::createPrivateFolder(folder); !made) {
            return std::unexpected(reason(folder, made.error().message()));
        }
    } else if (S_ISLNK(link.st_mode)) {
        // Only the user (or the administrator) can put a link in the user's own folders; one
        // of theirs to a folder of theirs is a move they made, and is honoured.
        if (link.st_uid != ::geteuid()) return std::unexpected(reason(folder, "is a symbolic link of another user"));
        std::error_code error;
        // canonical resolves the whole chain of links, so secure gets a path whose last component
        // was no link when resolved.
        const auto target = std::filesystem::canonical(folder, error);
        if (error) return std::unexpected(reason(folder, "is a symbolic link that leads nowhere: " + error.message()));
        if (auto checked = secure(target); !checked) return std::unexpected(checked.error());
        // Callers must go on with this returned path, not the one they passed in.
        return target;
    }
    if (auto checked = secure(folder); !checked) return std::unexpected(checked.error());
    return folder;
}

std::expected<void, std::string> secureShared(const std::filesystem::path& folder) {
    if (auto made = AtomicFile::createPrivateFolder(folder); !made) {
        return std::unexpected(reason(folder, made.error().message()));
    }
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(openFailure(folder, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(reason(folder, std::strerror(errno)));
    if (info.st_uid != ::geteuid()) return std::unexpected(reason(folder, "belongs to another user"));
    // Together these bits are 0022: a mode of 0775 becomes 0755, and the read and execute bits
    // stay as they were.
    const mode_t others = S_IWGRP | S_IWOTH;
    if ((info.st_mode & others) != 0 && ::fchmod(fd.get(), info.st_mode & 07777 & ~others) != 0) {
        return std::unexpected(reason(folder, std::strerror(errno)));
    }
    return {};
}

std::expected<std::filesystem::path, std::string> setAside(const std::filesystem::path& file, Date now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // For "store.json" at second 1700000000 the first name is "store.corrupt-1700000000.json", the
    // next "store.corrupt-1700000000-2.json".
    const std::string stem = file.stem().string() + ".corrupt-" + std::to_string(seconds);
    const std::string extension = file.extension().string();
    for (int n = 1; n <= 100000; ++n) {
        const auto aside = file.parent_path() / (stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + extension);
        // Never over an earlier one: each keeps what a later look may need.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        // These two codes mean the rename flag is not supported, so the link below is tried; other
        // errors end the attempt.
        if (errno != EINVAL && errno != ENOSYS) return std::unexpected(reason(file, std::strerror(errno)));
        // A file system without that kind of rename: a new name that fails when taken, then
        // the old one goes.
        if (::link(file.c_str(), aside.c_str()) == 0) {
            ::unlink(file.c_str());
            return aside;
        }
        // The name was taken, so the loop goes on to the next number.
        if (errno != EEXIST) return std::unexpected(reason(file, std::strerror(errno)));
    }
    return std::unexpected(reason(file, "no free name to set it aside"));
}

std::expected<std::vector<std::uint8_t>, std::string> readFile(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    // Passes a fresh buffer to the overload below, which does the reading.
    if (auto read = readFile(file, bytes); !read) return std::unexpected(read.error());
    return bytes;
}

std::expected<void, std::string> readFile(const std::filesystem::path& file, std::vector<std::uint8_t>& into) {
    // Non-blocking, so a pipe planted in the file's place cannot hold the reader.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(openFailure(file, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(reason(file, std::strerror(errno)));
    // Tested on the open descriptor, before the size is used, since st_size tells the content
    // length only for a regular file.
    if (!S_ISREG(info.st_mode)) return std::unexpected(reason(file, "is not a regular file"));
    // Read straight into a buffer of the file's size; only a file that grew meanwhile costs more.
    into.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (true) {
        std::uint8_t more[4096];
        // Once the buffer is full, reading goes on into the small array to find the end. A 10-byte
        // file fills the buffer, then a read of 0 bytes ends the loop; if the file grew, the extra
        // bytes are appended and the buffer is full again.
        const bool full = done == into.size();
        const ssize_t n = full ? ::read(fd.get(), more, sizeof more)
                               : ::read(fd.get(), into.data() + done, into.size() - done);
        if (n < 0) {
            // A signal interrupted the read before it got data; the same read is tried again.
            if (errno == EINTR) continue;
            return std::unexpected(reason(file, std::strerror(errno)));
        }
        if (n == 0) break;
        if (full) into.insert(into.end(), more, more + n);
        done += static_cast<std::size_t>(n);
    }
    // Cuts off the unused tail when the file turned out shorter than its size at fstat. After a
    // failure the buffer may hold partial data, so use it only on success.
    into.resize(done);
    return {};
}

}  // namespace kavrel::PrivateFolder
