#pragma once

#include "Kavrel/Native/LoginItemRefusal.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// Launch at login as an XDG autostart entry ("kavrey.desktop" in the autostart folder of the
/// user's configuration). The entry is the state: `isEnabled` reads it, so a switch always shows
/// what will really happen at the next login.
///
/// It is read at every start on the interface thread, and whatever stands at its name is taken
/// as it is found: only a regular file of this user's own (also where a link at the name leads),
/// of the size an entry has, is read (never waiting on a pipe or a device), and only one that
/// the desktop will run as this program counts. Switching off removes only what stands at the
/// name itself (this user's file, or a link of this user's, never what it leads to), and only
/// in a real folder of this user's, as the writer does. Where the autostart folder itself is a
/// link of this user's to a folder of theirs (as dotfile managers keep it), both work in the
/// folder it leads to. Switching on where an entry starts this program already (one the user
/// wrote, say with `env` and a variable) leaves that entry as it is.
class LoginItemService {
public:
    /// What decides whether the desktop runs an entry: the desktop's names and the programs
    /// found.
    struct Desktop {
        /// `XDG_CURRENT_DESKTOP`'s names (it separates them with ":"); none when it is not set.
        std::vector<std::string> names;
        /// Whether a `TryExec` value names a program that can be run: a path, or a name found
        /// on `PATH`.
        std::function<bool(const std::string&)> hasProgram;

        /// This session's.
        static Desktop current();
    };

    /// `autostartFolder` holds the entry; `executable` is the program to start (quoted for the
    /// entry's Exec line here); `log` receives the line of a failed change.
    LoginItemService(std::filesystem::path autostartFolder, std::filesystem::path executable,
                     std::function<void(const std::string&)> log, Desktop desktop = Desktop::current());

    /// `$XDG_CONFIG_HOME/autostart` (default ~/.config/autostart), this process's executable,
    /// and the system log.
    static LoginItemService forThisApplication();

    /// Whether the entry starts this program at the next login.
    bool isEnabled() const;
    /// Writes or removes the entry. Writing makes the folder when missing and takes away the
    /// write access of others to it (as for the applications folder). A failure is logged as
    /// "[Kavrey] login item change failed: " and the reason, and returned so the caller can show
    /// the real state and why.
    std::expected<void, LoginItemRefusal> setEnabled(bool enabled);

    std::filesystem::path entryPath() const;
    /// The entry's text.
    std::string entryText() const;
    /// Whether an entry with this text starts `program` at login on `desktop`: its "Desktop
    /// Entry" group runs that program with no argument of its own (`Exec`: the program, alone or
    /// after `env` and variables ("env NAME=value … program"), then at
    /// most the field codes of files and addresses, which are empty at login), does not set
    /// `Hidden` to true or `X-GNOME-Autostart-enabled` to false, is shown on this desktop
    /// (`OnlyShowIn`, `NotShowIn`) and names no missing program in `TryExec`.
    static bool entryStartsApp(std::string_view text, const std::filesystem::path& program,
                               const Desktop& desktop = Desktop::current());

    /// The most an entry may take; anything larger at its name is no entry of this app's.
    static constexpr std::size_t maxEntryBytes = 64 * 1024;

private:
    /// The entry's text, when a regular file of this user's own of at most `maxEntryBytes`
    /// stands at its name.
    std::optional<std::string> readEntry() const;

    /// The autostart folder where it really is (a link of this user's at its place, to a folder
    /// of theirs, followed); none when nothing is there; the reason when it is no folder of this
    /// user's.
    std::expected<std::optional<std::filesystem::path>, LoginItemRefusal> realFolder() const;
    /// Takes away what stands at the entry's name; the reason when it may not.
    std::optional<LoginItemRefusal> removeEntry() const;
    /// Puts this program's entry at its name; the reason when it may not.
    std::optional<LoginItemRefusal> writeEntry() const;

    std::filesystem::path folder_;
    std::filesystem::path executable_;
    std::function<void(const std::string&)> log_;
    Desktop desktop_;
};

}  // namespace kavrel
