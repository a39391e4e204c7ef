#pragma once

#include <optional>
#include <string_view>

namespace kavrel {

/// Whether the application talks to the hosted backend or to the in-process mock backend.
/// Known inside the environment as `AppEnvironment::Mode`.
enum class BackendMode { live, mock };

/// Exactly "live" or "mock" (case-sensitive); anything else is none.
std::optional<BackendMode> backendModeFromRaw(std::string_view raw);
std::string_view toString(BackendMode mode);

}  // namespace kavrel
