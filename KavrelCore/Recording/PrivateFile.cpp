/*
 * Creates folders with mode 0700 and replaces files in one step through POSIX calls, returning the
 * errno of a failed call as an error code. writeAtomically expects the parent folder to exist, so
 * for a new path createDirectories has to succeed first. New bytes are collected in a temporary
 * sibling and take the target's name only through rename.
 */
#include "KavrelCore/Recording/PrivateFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavrel::PrivateFile {

namespace {

// errno has to be read before another call changes it: in fail(lastError()) the argument is
// evaluated before unlink runs.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Closes a descriptor on every path out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::expected<void, std::error_code> createDirectories(const std::filesystem::path& directory) {
    std::filesystem::path current;
    for (const auto& part : directory) {
        current /= part;
        // "/a/b" is walked as "/", "/a", "/a/b"; the root itself is skipped.
        if (current == current.root_path()) continue;
        if (::mkdir(current.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return std::unexpected(lastError());
        std::error_code error;
        // EEXIST says only that the name is taken, so a plain file there must still be turned into
        // an error.
        if (!std::filesystem::is_directory(current, error)) {
            return std::unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
        }
    }
    return {};
}

std::expected<void, std::error_code> writeAtomically(const std::filesystem::path& file,
                                                     std::span<const std::byte> bytes) {
    const auto folder = file.parent_path();
    // A sibling keeps the rename within one folder, as rename cannot cross filesystems. For
    // "a/x.json" the pattern is "a/.x.json.tmp.XXXXXX".
    std::string pattern = (folder / ("." + file.filename().string() + ".tmp.XXXXXX")).string();
    // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');

    Descriptor temporary{::mkostemp(name.data(), O_CLOEXEC)};  // mode 0600
    if (temporary.fd < 0) return std::unexpected(lastError());
    const auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
        ::unlink(name.data());
        return std::unexpected(error);
    };

    const auto* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, hence the loop over what is left.
        const ssize_t written = ::write(temporary.fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(lastError());
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(temporary.fd) != 0) return fail(lastError());
    // The descriptor is given up before close, so the destructor cannot close the same number
    // again after a failed close.
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (::close(fd) != 0) return fail(lastError());
    if (::rename(name.data(), file.c_str()) != 0) return fail(lastError());

    // Makes the rename itself durable; a failure here no longer loses the content.
    Descriptor directory{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd >= 0) ::fsync(directory.fd);
    return {};
}

}  // namespace kavrel::PrivateFile
