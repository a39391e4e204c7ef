#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kavrel::XdgFolders {

/// Reads a process-environment variable; nothing when it is not set.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

/// $XDG_DATA_HOME, else ~/.local/share (a relative value is ignored, as the standard says).
std::filesystem::path dataHome(const Lookup& environment);
/// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configHome(const Lookup& environment);
/// $XDG_RUNTIME_DIR; none when it is not set or not absolute.
std::optional<std::filesystem::path> runtimeDir(const Lookup& environment);

}  // namespace kavrel::XdgFolders
