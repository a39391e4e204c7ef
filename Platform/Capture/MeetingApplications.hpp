#pragma once

#include "Platform/Audio/AudioDeviceInfo.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The meeting applications offered as system-audio sources, and how a source id
/// ("app:" + an identifier prefix) finds an application's sound on this desktop.
///
/// The ids keep the applications' identifiers as the rest of the system knows them. On Linux
/// an application is known by its process name, its executable's name or its desktop or
/// sandbox application id; an application matches a prefix when one of those starts with it,
/// or when it is one of the Linux names listed for that prefix's application.
class MeetingApplications {
public:
    struct Entry {
        std::string prefix;
        std::string name;
        std::vector<std::string> linuxNames;
    };

    /// How a source id names one application: this, then its identifier prefix.
    static constexpr std::string_view sourcePrefix = "app:";

    static const std::vector<Entry>& entries();
    /// True when any of `identifiers` (one application's names) matches `prefix`.
    static bool matches(std::string_view prefix, std::span<const std::string> identifiers);
    /// True when this playback stream belongs to an application matching `prefix`.
    static bool matches(std::string_view prefix, const PlaybackStreamInfo& stream);
    /// The names of every running process (process and executable names, lower case). Reads /proc.
    static std::vector<std::vector<std::string>> runningApplications();
};

}  // namespace kavrel
