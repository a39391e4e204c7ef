#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

/// Launch at login as an XDG autostart entry ("kavrey.desktop" in the autostart folder of the
/// user's configuration). The entry is the state: `isEnabled` reads it, so a switch always shows
/// what will really happen at the next login.
///
/// It is read at every start on the interface thread, and whatever stands at its name is taken
/// as it is found: only a regular file of this user's own, of the size an entry has, is read
/// (never through a link, never waiting on a pipe or a device), and only one that starts this
/// program counts.
class LoginItemService {
public:
    /// `autostartFolder` holds the entry; `executable` is the program to start (quoted for the
    /// entry's Exec line here); `log` receives the line of a failed change.
    LoginItemService(std::filesystem::path autostartFolder, std::filesystem::path executable,
                     std::function<void(const std::string&)> log);

    /// `$XDG_CONFIG_HOME/autostart` (default ~/.config/autostart), this process's executable,
    /// and the system log.
    static LoginItemService forThisApplication();

    /// Whether the entry starts this program at the next login.
    bool isEnabled() const;
    /// Writes or removes the entry. Writing makes the folder when missing and takes away the
    /// write access of others to it (as for the applications folder). A failure is logged as "[Kavrey] login item change failed: "
    /// and the reason, and returned so the caller can show the real state.
    std::expected<void, std::string> setEnabled(bool enabled);

    std::filesystem::path entryPath() const;
    /// The entry's text.
    std::string entryText() const;
    /// Whether an entry with this text starts `program` at login: its "Desktop Entry" group runs
    /// that program (`Exec`), and does not set `Hidden` to true or `X-GNOME-Autostart-enabled`
    /// to false.
    static bool entryStartsApp(std::string_view text, const std::filesystem::path& program);

    /// The most an entry may take; anything larger at its name is no entry of this app's.
    static constexpr std::size_t maxEntryBytes = 64 * 1024;

private:
    /// The entry's text, when a regular file of this user's own of at most `maxEntryBytes`
    /// stands at its name.
    std::optional<std::string> readEntry() const;

    std::filesystem::path folder_;
    std::filesystem::path executable_;
    std::function<void(const std::string&)> log_;
};

}  // namespace kavrel
