/*
 * Matches meeting applications by comparing lower-cased names, and gathers candidate names from
 * the running processes. A playback stream is reduced to its three identifiers and goes through
 * the same comparison as a process's names. The process names come back as one list per process,
 * which is the form the identifier overload of `matches` takes.
 */
#include "Platform/Capture/MeetingApplications.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace kavrel {

namespace {
std::string lower(std::string_view text) {
    std::string out(text);
    // `tolower` is undefined for negative values other than EOF, so each byte is taken as unsigned
    // char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}
}  // namespace

const std::vector<MeetingApplications::Entry>& MeetingApplications::entries() {
    // Built once on first use and never changed, so pointers into it stay valid. The Linux names
    // must be lower case, because `matches` compares them with lower-cased identifiers as they
    // stand.
    static const std::vector<Entry> table{
        {"com.microsoft.teams", "Microsoft Teams", {"teams", "teams-for-linux", "ms-teams", "com.github.ismaelmartinez.teams_for_linux"}},
        {"us.zoom.xos", "Zoom", {"zoom", "zoom.real", "zoomlauncher", "zoom voiceengine", "us.zoom.zoom"}},
        {"com.tinyspeck.slackmacgap", "Slack", {"slack", "com.slack.slack"}},
        {"com.cisco.webexmeetingsapp", "Webex", {"webex", "ciscocollabhost", "com.cisco.webex"}},
    };
    return table;
}

bool MeetingApplications::matches(std::string_view prefix, std::span<const std::string> identifiers) {
    // Every string starts with an empty prefix, so without this check an empty one would match any
    // named application.
    if (prefix.empty()) {
        return false;
    }
    const std::string lowerPrefix = lower(prefix);
    const Entry* entry = nullptr;
    for (const auto& candidate : entries()) {
        // Only a complete table prefix selects an entry. "us.zoom.xos" therefore accepts a process
        // called "zoom" through the Linux names, while the shorter "us.zoom" finds no entry and
        // matches only names that start with it, such as "us.zoom.zoom".
        if (lower(candidate.prefix) == lowerPrefix) {
            entry = &candidate;
        }
    }
    for (const auto& identifier : identifiers) {
        if (identifier.empty()) {
            continue;
        }
        const std::string name = lower(identifier);
        if (name.starts_with(lowerPrefix)) {
            return true;
        }
        if (entry != nullptr && std::find(entry->linuxNames.begin(), entry->linuxNames.end(), name) != entry->linuxNames.end()) {
            return true;
        }
    }
    return false;
}

bool MeetingApplications::matches(std::string_view prefix, const PlaybackStreamInfo& stream) {
    const std::vector<std::string> identifiers{stream.applicationId, stream.processBinary, stream.applicationName};
    return matches(prefix, identifiers);
}

std::vector<std::vector<std::string>> MeetingApplications::runningApplications() {
    std::vector<std::vector<std::string>> applications;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        // Process directories have purely numeric names; this skips entries such as "self" and
        // "meminfo".
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            continue;
        }
        std::vector<std::string> names;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && !name.empty()) {
            names.push_back(lower(name));
        }
        // The link cannot be read for kernel threads or, commonly, for other users' processes; the
        // name from `comm` then stands alone.
        std::error_code ignored;
        const auto executable = std::filesystem::read_symlink(entry.path() / "exe", ignored);
        if (!ignored && !executable.filename().empty()) {
            names.push_back(lower(executable.filename().string()));
        }
        if (!names.empty()) {
            applications.push_back(std::move(names));
        }
    }
    return applications;
}

}  // namespace kavrel
