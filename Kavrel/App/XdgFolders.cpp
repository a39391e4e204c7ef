/*
 * Resolves the user's data, config and runtime folders through a lookup supplied by the caller.
 * Data and config fall back to a folder below the home; the runtime folder has no fallback, so
 * callers must handle its absence.
 */
#include "Kavrel/App/XdgFolders.hpp"

namespace kavrel::XdgFolders {

namespace {

std::optional<std::filesystem::path> absolute(const Lookup& environment, const std::string& name) {
    const auto value = environment(name);
    if (!value || value->empty() || !std::filesystem::path(*value).is_absolute()) {
        return std::nullopt;
    }
    return std::filesystem::path(*value);
}

std::filesystem::path home(const Lookup& environment) {
    if (auto path = absolute(environment, "HOME")) {
        return *path;
    }
    // Without a home the data can only go to a temporary place.
    return std::filesystem::temp_directory_path();
}

}  // namespace

std::filesystem::path dataHome(const Lookup& environment) {
    // `value_or` takes an evaluated argument, so HOME is looked up even when XDG_DATA_HOME wins.
    // With HOME=/home/a and XDG_DATA_HOME=share the relative value is dropped, giving
    // /home/a/.local/share.
    return absolute(environment, "XDG_DATA_HOME").value_or(home(environment) / ".local" / "share");
}

std::filesystem::path configHome(const Lookup& environment) {
    return absolute(environment, "XDG_CONFIG_HOME").value_or(home(environment) / ".config");
}

std::optional<std::filesystem::path> runtimeDir(const Lookup& environment) {
    return absolute(environment, "XDG_RUNTIME_DIR");
}

}  // namespace kavrel::XdgFolders
