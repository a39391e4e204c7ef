#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kavrel {

/// The pages of the settings, in the order the settings list them.
enum class SettingsSection { preferences, theme, audio, profile, calendar, notifications, reportOptions, connectors, updates };

const std::array<SettingsSection, 9>& allSettingsSections();
/// The case name ("reportOptions").
std::string_view toString(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromString(std::string_view text);
/// The page named in a demonstration ("report-options"); nothing for an unknown name.
std::optional<SettingsSection> settingsSectionFromPageName(std::string_view name);

}  // namespace kavrel
