#pragma once

#include "KavrelCore/Support/KeyValueStore.hpp"

#include <filesystem>
#include <memory>

namespace kavrel {

/// The application's preferences file: "Kavrey/preferences.json" in the XDG config folder.
std::filesystem::path standardPreferencesFile();

/// The one store over the preferences file for the whole process, made on first use.
/// Every part of the app that keeps preferences uses this instance: two stores over one file
/// would each write back their own view and drop the other's keys.
std::shared_ptr<KeyValueStore> standardUserDefaults();

}  // namespace kavrel
