#include "Kavrel/Native/LoginItemService.hpp"

#include "Kavrel/Native/DesktopEntryExec.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"
#include "Platform/SystemLog.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

/// A list value ("GNOME;XFCE;"): its items, without empty ones.
std::vector<std::string> entryList(std::string_view value) {
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i + 1 < value.size() && value[i] == '\\') {
            // "\;" is a ";" inside an item; the other escapes are the string's.
            if (value[i + 1] != ';') item += value[i];
            item += value[++i];
            continue;
        }
        if (i == value.size() || value[i] == ';') {
            if (!item.empty()) items.push_back(desktopEntryString(item));
            item.clear();
            continue;
        }
        item += value[i];
    }
    return items;
}

bool sharesAName(const std::vector<std::string>& list, const std::vector<std::string>& names) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return std::find(names.begin(), names.end(), item) != names.end(); });
}

bool isRunnableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

/// `env` run by its name or its usual path: what a user writes to give the app a variable.
bool isEnvWrapper(const DesktopExecArgument& argument) {
    return !argument.fieldCode && (argument.text == "env" || argument.text == "/usr/bin/env" || argument.text == "/bin/env");
}

/// One "NAME=value" of `env`: a variable's name (letters, digits and "_", not first a digit).
bool isEnvAssignment(const DesktopExecArgument& argument) {
    if (argument.fieldCode) return false;
    const auto equals = argument.text.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    const std::string_view name = std::string_view(argument.text).substr(0, equals);
    if (name.front() >= '0' && name.front() <= '9') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

LoginItemRefusal refusal(LoginItemRefusal::Reason reason, const std::filesystem::path& path, const std::string& why) {
    return {reason, path, path.string() + ": " + why};
}

/// A failed call's error number as a refusal: the folder's permissions are a lasting reason.
LoginItemRefusal refusalOf(int error, const std::filesystem::path& path) {
    const bool lasting = error == EACCES || error == EPERM || error == EROFS;
    return refusal(lasting ? LoginItemRefusal::Reason::notPermitted : LoginItemRefusal::Reason::failed, path,
                   std::strerror(error));
}

/// A boolean value as the desktops read it (GLib also takes 1 and 0); none for anything else.
std::optional<bool> entryBoolean(std::string_view value) {
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return std::nullopt;
}

}  // namespace

LoginItemService::Desktop LoginItemService::Desktop::current() {
    Desktop desktop;
    if (const char* names = std::getenv("XDG_CURRENT_DESKTOP"); names != nullptr) {
        std::string_view rest = names;
        while (!rest.empty()) {
            const auto colon = std::min(rest.find(':'), rest.size());
            if (colon > 0) desktop.names.emplace_back(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    desktop.hasProgram = [](const std::string& program) {
        if (program.empty()) return false;
        if (program.front() == '/') return isRunnableFile(program);
        const char* path = std::getenv("PATH");
        std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
        while (true) {
            const auto colon = std::min(rest.find(':'), rest.size());
            const std::string_view folder = rest.substr(0, colon);
            if (!folder.empty() && isRunnableFile(std::filesystem::path(folder) / program)) return true;
            if (colon == rest.size()) return false;
            rest.remove_prefix(colon + 1);
        }
    };
    return desktop;
}

LoginItemService::LoginItemService(std::filesystem::path autostartFolder, std::filesystem::path executable,
                                   std::function<void(const std::string&)> log, Desktop desktop)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)), log_(std::move(log)),
      desktop_(std::move(desktop)) {}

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
    return text && entryStartsApp(*text, executable_, desktop_);
}

std::optional<std::string> LoginItemService::readEntry() const {
    // Where a link at the name leads is what the desktop reads too; without waiting: a pipe or
    // a device there opens at once and is then refused as no regular file.
    const int fd = ::open(entryPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

bool LoginItemService::entryStartsApp(std::string_view text, const std::filesystem::path& program,
                                      const Desktop& desktop) {
    // A desktop's own settings may keep the entry but switch it off. Only the keys of the
    // "Desktop Entry" group count; blanks around "=" are no part of key or value, and a key with
    // a locale ("Hidden[nl]") is another key. A later line of a key wins.
    bool hidden = false;
    bool enabled = true;
    std::optional<std::vector<DesktopExecArgument>> runs;
    std::optional<std::vector<std::string>> onlyShowIn;
    std::vector<std::string> notShowIn;
    std::optional<std::string> tryExec;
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
        if (key == "Exec") runs = desktopExecArguments(rawValue);
        if (key == "OnlyShowIn") onlyShowIn = entryList(rawValue);
        if (key == "NotShowIn") notShowIn = entryList(rawValue);
        if (key == "TryExec") tryExec = desktopEntryString(rawValue);
        const auto value = entryBoolean(rawValue);
        if (!value) continue;
        if (key == "Hidden") hidden = *value;
        if (key == "X-GNOME-Autostart-enabled") enabled = *value;
    }
    if (hidden || !enabled || !runs) return false;
    // "env NAME=value … program" runs the program with those variables set (a language, a
    // scale): the program it runs is what counts.
    std::size_t first = 0;
    if (isEnvWrapper(runs->front())) {
        for (first = 1; first < runs->size() && isEnvAssignment((*runs)[first]); ++first) {
        }
        if (first == runs->size()) return false;
    }
    // Another program's entry at this name starts that program, not this one; nor does this
    // program with options of someone else's (which it may not even understand). The field codes
    // of files and addresses stand for nothing at login.
    if ((*runs)[first].fieldCode || (*runs)[first].text != program.string()) return false;
    for (std::size_t i = first + 1; i < runs->size(); ++i) {
        const DesktopExecArgument& argument = (*runs)[i];
        if (!argument.fieldCode || std::string_view("fFuU").find(argument.text[1]) == std::string_view::npos) return false;
    }
    if (onlyShowIn && !sharesAName(*onlyShowIn, desktop.names)) return false;
    if (sharesAName(notShowIn, desktop.names)) return false;
    if (tryExec && !(desktop.hasProgram && desktop.hasProgram(*tryExec))) return false;
    return true;
}

std::expected<std::optional<std::filesystem::path>, LoginItemRefusal> LoginItemService::realFolder() const {
    using Reason = LoginItemRefusal::Reason;
    struct stat info {};
    if (::lstat(folder_.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(refusalOf(errno, folder_));
    }
    std::filesystem::path real = folder_;
    if (S_ISLNK(info.st_mode)) {
        // Only the user (or the administrator) can put a link among the user's own folders; one
        // of theirs to a folder of theirs is how a dotfile manager keeps the folder, and is
        // followed. Everything below works in the real folder, where no link is followed again.
        if (info.st_uid != ::geteuid()) return std::unexpected(refusal(Reason::folderNotUsable, folder_, "is a link of another user"));
        std::error_code error;
        real = std::filesystem::canonical(folder_, error);
        if (error) return std::unexpected(refusal(Reason::folderNotUsable, folder_, "is a link that leads nowhere"));
        if (::lstat(real.c_str(), &info) != 0) return std::unexpected(refusalOf(errno, real));
    }
    if (!S_ISDIR(info.st_mode)) return std::unexpected(refusal(Reason::folderNotUsable, real, "is no folder"));
    if (info.st_uid != ::geteuid()) return std::unexpected(refusal(Reason::folderNotUsable, real, "belongs to another user"));
    return real;
}

std::optional<LoginItemRefusal> LoginItemService::removeEntry() const {
    using Reason = LoginItemRefusal::Reason;
    // Nothing at the entry's name (no folder, a link to nothing or to a file in its place):
    // nothing to remove, and the desktop starts nothing.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(entryPath(), error);
    if ((!error && status.type() == std::filesystem::file_type::not_found) ||
        error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return std::nullopt;
    }
    const auto real = realFolder();
    if (!real) return real.error();
    if (!*real) return std::nullopt;
    const std::filesystem::path& where = **real;
    // Only in a real folder of this user's, as the writer does; never another user's file.
    const int folder = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) return refusal(Reason::folderNotUsable, where, "is no folder");
        return refusalOf(error, where);
    }
    std::optional<LoginItemRefusal> refused;
    const std::filesystem::path entry = where / entryName;
    struct stat info {};
    if (::fstat(folder, &info) != 0) {
        refused = refusalOf(errno, where);
    } else if (info.st_uid != ::geteuid()) {
        refused = refusal(Reason::folderNotUsable, where, "belongs to another user");
    } else if (::fstatat(folder, entryName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) refused = refusalOf(errno, entry);
    } else if (!(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) || info.st_uid != ::geteuid()) {
        refused = refusal(Reason::entryNotOurs, entry, "not this app's entry");
    } else if (::unlinkat(folder, entryName, 0) != 0 && errno != ENOENT) {
        // A link goes itself; what it leads to stays.
        refused = refusalOf(errno, where);
    }
    ::close(folder);
    return refused;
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

std::optional<LoginItemRefusal> LoginItemService::writeEntry() const {
    using Reason = LoginItemRefusal::Reason;
    const auto real = realFolder();
    if (!real) return real.error();
    const std::filesystem::path where = real->value_or(folder_);
    // The entry decides what runs at every login: nobody else may write in its folder, and it is
    // written in one piece with mode 0600, replacing whatever stood at its name.
    const std::string text = entryText();
    errno = 0;
    if (auto folder = PrivateFolder::secureShared(where); !folder) {
        const int error = errno;
        LoginItemRefusal refused = refusalOf(error, where);
        refused.detail = folder.error();
        return refused;
    }
    const auto written = AtomicFile::writeIntoFolder(
        where / entryName, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (written) return std::nullopt;
    const std::error_code error = written.error();
    LoginItemRefusal refused = error.category() == std::generic_category() || error.category() == std::system_category()
                                   ? refusalOf(error.value(), where)
                                   : refusal(Reason::failed, where, error.message());
    // A folder at the entry's name: only the user can take it away.
    if (error.value() == EISDIR || error.value() == ENOTEMPTY || error.value() == EEXIST) {
        refused = refusal(Reason::entryNotOurs, where / entryName, error.message());
    }
    refused.detail = (where / entryName).string() + ": " + error.message();
    return refused;
}

std::expected<void, LoginItemRefusal> LoginItemService::setEnabled(bool enabled) {
    std::optional<LoginItemRefusal> refused;
    if (enabled) {
        // An entry that starts this program already (the user's own, with variables of theirs
        // perhaps) stays as the user wrote it.
        if (!isEnabled()) refused = writeEntry();
    } else {
        refused = removeEntry();
    }
    if (!refused) return {};
    if (log_) {
        log_("[Kavrey] login item change failed: " + refused->detail);
    }
    return std::unexpected(std::move(*refused));
}

}  // namespace kavrel
