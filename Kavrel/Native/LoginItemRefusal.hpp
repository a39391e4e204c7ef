#pragma once

#include <filesystem>
#include <string>

namespace kavrel {

/// Why the autostart entry could not be written or removed: what the user is told, and the line
/// for the log.
struct LoginItemRefusal {
    enum class Reason {
        /// The autostart folder is no folder of this user's (another user's, a link of another
        /// user or to something not theirs, a file in its place): no later try changes that.
        folderNotUsable,
        /// Something that is not this app's entry stands at the entry's name (a folder, another
        /// user's file): no later try changes that either.
        entryNotOurs,
        /// This user may not write in the folder (its permissions, a read-only file system).
        notPermitted,
        /// Anything else (a full disk, an input-output error): a later try may work.
        failed,
    };

    Reason reason = Reason::failed;
    /// The folder or the file the reason is about.
    std::filesystem::path path;
    /// The path and the system's reason, for the log.
    std::string detail;
};

}  // namespace kavrel
