/*
 * Turns settings pages into text and back. The list of sections drives the reverse lookup, which
 * compares a text with the name of each listed section, so a section missing from the list could
 * be written but not read back. Page names go through the same lookup, apart from the one page
 * whose page name is spelt differently.
 */
#include "Kavrel/Model/SettingsSection.hpp"

namespace kavrel {

const std::array<SettingsSection, 9>& allSettingsSections() {
    static const std::array<SettingsSection, 9> all{
        SettingsSection::preferences,   SettingsSection::theme,         SettingsSection::audio,
        SettingsSection::profile,       SettingsSection::calendar,      SettingsSection::notifications,
        SettingsSection::reportOptions, SettingsSection::connectors,    SettingsSection::updates};
    return all;
}

std::string_view toString(SettingsSection section) {
    switch (section) {
        case SettingsSection::preferences: return "preferences";
        case SettingsSection::theme: return "theme";
        case SettingsSection::audio: return "audio";
        case SettingsSection::profile: return "profile";
        case SettingsSection::calendar: return "calendar";
        case SettingsSection::notifications: return "notifications";
        case SettingsSection::reportOptions: return "reportOptions";
        case SettingsSection::connectors: return "connectors";
        case SettingsSection::updates: return "updates";
    }
    // Reached only by a value outside the enumerators; a non-void function may not run off its
    // end.
    return "preferences";
}

std::optional<SettingsSection> settingsSectionFromString(std::string_view text) {
    for (auto section : allSettingsSections())
        if (toString(section) == text) return section;
    return std::nullopt;
}

std::optional<SettingsSection> settingsSectionFromPageName(std::string_view name) {
    if (name == "report-options") return SettingsSection::reportOptions;
    // The general lookup below would accept this case name, but it is no page name:
    // "report-options" finds the section, "reportOptions" nothing.
    if (name == "reportOptions") return std::nullopt;
    return settingsSectionFromString(name);
}

}  // namespace kavrel
