#pragma once

#include "Platform/Audio/AudioDeviceInfo.hpp"

#include <functional>
#include <string>

namespace kavrel {

/// What a system-audio tap records: the other programs' sound, never this program's own.
struct SystemTapDescription {
    enum class Scope {
        /// Everything played on the default output, except this program's own streams.
        allOtherPrograms,
        /// Only the playback streams `includes` accepts (never this program's own).
        selectedPrograms,
    };

    std::string name;  ///< names the tap's streams on the server
    Scope scope = Scope::allOtherPrograms;
    std::function<bool(const PlaybackStreamInfo&)> includes;
};

}  // namespace kavrel
