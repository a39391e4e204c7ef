/*
 * Holds the tables and matching rules that tell whether an application is a meeting client or a
 * browser, and which meeting service a window title names. Applications are compared by their
 * identifiers, titles by lower-cased text. The functions keep no state besides the constant
 * tables, which are built on first use.
 */
#include "Kavrel/Native/MeetingServices.hpp"

#include "Platform/Capture/MeetingApplications.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"

#include <algorithm>

namespace kavrel::MeetingServices {

namespace {

std::string lowerCased(std::string_view text) { return UnicodeText::lowercased(text); }

}  // namespace

const std::vector<MeetingApp>& meetingApps() {
    static const std::vector<MeetingApp> apps{
        {"com.microsoft.teams", "Microsoft Teams"},
        {"us.zoom.xos", "Zoom"},
        {"com.cisco.webexmeetingsapp", "Webex"},
        {"com.tinyspeck.slackmacgap", "Slack"},
    };
    return apps;
}

bool isMeetingApp(const MeetingApp& app, const DesktopApplication& application) {
    return MeetingApplications::matches(app.prefix, application.identifiers);
}

// Entries must be in lower case, since isBrowser lowers the application's identifier but not the
// entry.
const std::vector<std::string>& browserNames() {
    // GNOME Web stands in for the WebKit browser; Arc has no Linux version.
    static const std::vector<std::string> names{
        "epiphany",       "org.gnome.epiphany", "google-chrome",  "google-chrome-stable", "chrome",
        "chromium",       "chromium-browser",   "microsoft-edge", "microsoft-edge-stable", "msedge",
        "firefox",        "firefox-esr",        "firefox-bin",    "org.mozilla.firefox",  "brave-browser",
        "brave",          "com.brave.browser",  "vivaldi",        "vivaldi-stable",       "vivaldi-bin",
    };
    return names;
}

// One matching identifier is enough, but it must match in full: "Firefox" is found as "firefox",
// while "firefox-nightly" is not.
bool isBrowser(const DesktopApplication& application) {
    const auto& names = browserNames();
    return std::any_of(application.identifiers.begin(), application.identifiers.end(), [&](const std::string& id) {
        return std::find(names.begin(), names.end(), lowerCased(id)) != names.end();
    });
}

// The first rule that fits wins, so a title naming both Google Meet and Webex gives "Google Meet".
// "Standup - Zoom" gives "Zoom", but the bare title "Zoom" gives nothing.
std::optional<std::string> serviceFromTitle(std::string_view title) {
    const std::string lower = lowerCased(title);
    const auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    // The short "meet" forms count only at the start of the title: "Meet - Weekly" fits, "Team
    // meet - notes" does not.
    if (contains("google meet") || lower.starts_with("meet \xE2\x80\x93 ") || lower.starts_with("meet - ")) {
        return "Google Meet";
    }
    if (contains("microsoft teams")) {
        return "Microsoft Teams";
    }
    if (contains("zoom meeting") || contains("- zoom") || contains("zoom workplace")) {
        return "Zoom";
    }
    if (contains("webex")) {
        return "Webex";
    }
    return std::nullopt;
}

}  // namespace kavrel::MeetingServices
