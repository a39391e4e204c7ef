#pragma once

#include "KavrelCore/Support/KeyValueStore.hpp"

#include <string>
#include <vector>

namespace kavrel {

/// The applications the user excluded from meeting detection, kept under "kavrel_muted_apps"
/// as a JSON list of names (names may hold commas). The older form, names joined by ", ", is
/// still read. Shared by meeting detection and the notification settings.
namespace MutedApps {

inline constexpr const char* key = "kavrel_muted_apps";

std::vector<std::string> read(const KeyValueStore& store);
void write(KeyValueStore& store, const std::vector<std::string>& names);
/// Adds the name unless present (exact comparison); the list is written either way.
void add(KeyValueStore& store, const std::string& name);

}  // namespace MutedApps

}  // namespace kavrel
