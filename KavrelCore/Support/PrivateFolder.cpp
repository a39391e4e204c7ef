#include "KavrelCore/Support/PrivateFolder.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"

#include <cerrno>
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
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return reason(path, "is a symbolic link");
    if (error == ENOTDIR) return reason(path, "is not a folder");
    return reason(path, std::strerror(error));
}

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
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(openFailure(folder, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(reason(folder, std::strerror(errno)));
    if (info.st_uid != ::geteuid()) return std::unexpected(reason(folder, "belongs to another user"));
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
    if (auto checked = secure(current); !checked) return checked;
    for (const auto& component : relative) {
        current /= component;
        if (create && ::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(reason(current, std::strerror(errno)));
        }
        if (auto checked = secure(current); !checked) return checked;
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> readFile(const std::filesystem::path& file) {
    // Non-blocking, so a pipe planted in the file's place cannot hold the reader.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(openFailure(file, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(reason(file, std::strerror(errno)));
    if (!S_ISREG(info.st_mode)) return std::unexpected(reason(file, "is not a regular file"));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) bytes.resize(bytes.size() + 4096);
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(reason(file, std::strerror(errno)));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace kavrel::PrivateFolder
