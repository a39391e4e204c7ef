#pragma once

#include <optional>
#include <string>

namespace kavrel {

/// The live warnings of a running recording; the default value is the all-clear.
struct RecordingWarnings {
    std::optional<std::string> deviceWarning;
    bool noAudio = false;
    bool offlineBuffering = false;
    std::optional<std::string> routeChange;
    bool systemAudioFallback = false;
    /// A chunk of this recording could not be written to disk.
    bool storageFailed = false;

    bool operator==(const RecordingWarnings&) const = default;
};

}  // namespace kavrel
