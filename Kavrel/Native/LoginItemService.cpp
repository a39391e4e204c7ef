#include "Kavrel/Native/LoginItemService.hpp"

#include "Kavrel/Native/DesktopEntryExec.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"
#include "Platform/SystemLog.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kavrel {

namespace {

constexpr const char* entryName = "kavrey.desktop";

std::filesystem::path configHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".config";
}

std::string_view trimmedEntryBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

/// A boolean value as the desktops read it (GLib also takes 1 and 0); none for anything else.
std::optional<bool> entryBoolean(std::string_view value) {
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return std::nullopt;
}

}  // namespace

LoginItemService::LoginItemService(std::filesystem::path autostartFolder, std::filesystem::path executable,
                                   std::function<void(const std::string&)> log)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)), log_(std::move(log)) {}

LoginItemService LoginItemService::forThisApplication() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        executable = "kavrey";
    }
    return LoginItemService(configHome() / "autostart", executable, [](const std::string& line) {
        SystemLog("core").write(LogLevel::error, line);
    });
}

std::filesystem::path LoginItemService::entryPath() const { return folder_ / entryName; }

bool LoginItemService::isEnabled() const {
    const auto text = readEntry();
    return text && entryStartsApp(*text, executable_);
}

std::optional<std::string> LoginItemService::readEntry() const {
    // Not through a link (whatever it leads to is not the entry), and without waiting: a pipe or
    // a device at the name opens at once and is then refused as no regular file.
    const int fd = ::open(entryPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        std::uintmax_t(info.st_size) <= maxEntryBytes) {
        // One byte more than allowed tells a file that grew since it was measured.
        std::string read(maxEntryBytes + 1, '\0');
        std::size_t got = 0;
        bool failed = false;
        while (got < read.size()) {
            const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            got += std::size_t(n);
        }
        if (!failed && got <= maxEntryBytes) {
            read.resize(got);
            text = std::move(read);
        }
    }
    ::close(fd);
    return text;
}

bool LoginItemService::entryStartsApp(std::string_view text, const std::filesystem::path& program) {
    // A desktop's own settings may keep the entry but switch it off. Only the keys of the
    // "Desktop Entry" group count; blanks around "=" are no part of key or value, and a key with
    // a locale ("Hidden[nl]") is another key. A later line of a key wins.
    bool hidden = false;
    bool enabled = true;
    std::optional<std::string> runs;
    bool inEntryGroup = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmedEntryBlanks(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntryGroup || equals == std::string_view::npos) continue;
        const std::string_view key = trimmedEntryBlanks(line.substr(0, equals));
        const std::string_view rawValue = trimmedEntryBlanks(line.substr(equals + 1));
        if (key == "Exec") runs = desktopExecProgramOf(rawValue);
        const auto value = entryBoolean(rawValue);
        if (!value) continue;
        if (key == "Hidden") hidden = *value;
        if (key == "X-GNOME-Autostart-enabled") enabled = *value;
    }
    // Another program's entry at this name starts that program, not this one.
    return !hidden && enabled && runs && *runs == program.string();
}

std::string LoginItemService::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kavrey\n"
           "Exec=" + desktopExecProgram(executable_.string()) + "\n"
           "Icon=kavrey\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> LoginItemService::setEnabled(bool enabled) {
    std::string failure;
    if (enabled) {
        // The entry decides what runs at every login: nobody else may write in its folder, and
        // it is written in one piece with mode 0600, replacing whatever stood at its name.
        const std::string text = entryText();
        if (auto folder = PrivateFolder::secureShared(folder_); !folder) {
            failure = folder.error();
        } else if (auto written = AtomicFile::writeIntoFolder(
                       entryPath(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
                   !written) {
            failure = written.error().message();
        }
    } else {
        std::error_code error;
        std::filesystem::remove(entryPath(), error);
        if (error) {
            failure = error.message();
        }
    }
    if (failure.empty()) {
        return {};
    }
    if (log_) {
        log_("[Kavrey] login item change failed: " + failure);
    }
    return std::unexpected(failure);
}

}  // namespace kavrel
