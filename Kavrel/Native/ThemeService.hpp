#pragma once

#include <optional>
#include <string>

namespace kavrel {

/// Sets the appearance of the whole application: "light", "dark", or anything else (and
/// nothing) for the desktop's own colour scheme, read from the settings portal and followed
/// while it changes.
namespace ThemeService {

void apply(const std::optional<std::string>& theme);

}  // namespace ThemeService

}  // namespace kavrel
