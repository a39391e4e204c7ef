#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kavrel {

/// Launch at login as an XDG autostart entry ("kavrey.desktop" in the autostart folder of the
/// user's configuration). The entry's existence is the state: `isEnabled` reads it, so a switch
/// always shows what will really happen at the next login.
class LoginItemService {
public:
    /// `autostartFolder` holds the entry; `executable` is the program to start (quoted for the
    /// entry's Exec line here); `log` receives the line of a failed change.
    LoginItemService(std::filesystem::path autostartFolder, std::filesystem::path executable,
                     std::function<void(const std::string&)> log);

    /// `$XDG_CONFIG_HOME/autostart` (default ~/.config/autostart), this process's executable,
    /// and the system log.
    static LoginItemService forThisApplication();

    bool isEnabled() const;
    /// Writes or removes the entry. Writing makes the folder when missing and takes away the
    /// write access of others to it (as for the applications folder). A failure is logged as "[Kavrey] login item change failed: "
    /// and the reason, and returned so the caller can show the real state.
    std::expected<void, std::string> setEnabled(bool enabled);

    std::filesystem::path entryPath() const;
    /// The entry's text.
    std::string entryText() const;
    /// Whether an entry with this text starts the app at login: not when its "Desktop Entry"
    /// group sets `Hidden` to true or `X-GNOME-Autostart-enabled` to false.
    static bool entryStartsApp(std::string_view text);

private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
    std::function<void(const std::string&)> log_;
};

}  // namespace kavrel
