#include "Kavrel/Native/LoginItemService.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"
#include "Platform/SystemLog.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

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

/// A value of type string in a desktop entry: backslashes and control characters escaped.
std::string escapedString(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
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
    // A desktop's own settings may keep the entry but switch it off.
    std::ifstream entry(entryPath());
    if (!entry) return false;
    std::string line;
    while (std::getline(entry, line)) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

std::string LoginItemService::quotedExecArgument(const std::string& argument) {
    // The Desktop Entry rules: an argument with a reserved character goes in double quotes,
    // inside which ", `, $ and \ are escaped; a literal % is written %%.
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string percentSafe;
    for (const char c : argument) {
        percentSafe += c;
        if (c == '%') {
            percentSafe += '%';
        }
    }
    if (!argument.empty() && argument.find_first_of(reserved) == std::string::npos) {
        return percentSafe;
    }
    std::string quoted = "\"";
    for (const char c : percentSafe) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string LoginItemService::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kavrey\n"
           "Exec=" + escapedString(quotedExecArgument(executable_.string())) + "\n"
           "Icon=kavrey\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> LoginItemService::setEnabled(bool enabled) {
    std::string failure;
    if (enabled) {
        if (auto folder = AtomicFile::createPrivateFolder(folder_); !folder) {
            failure = folder.error().message();
        } else if (auto written = AtomicFile::write(entryPath(), entryText()); !written) {
            failure = written.error().message();
        } else {
            std::error_code ignored;
            std::filesystem::permissions(entryPath(), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read,
                                         ignored);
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
