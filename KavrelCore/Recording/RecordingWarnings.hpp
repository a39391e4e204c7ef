#pragma once

#include <optional>
#include <string>

namespace kavrel {

/// What a device warning is about; the screens word it.
enum class DeviceWarning {
    /// No input from a microphone (the system's sound alone is recorded).
    noMicrophone,
    /// A restart found no access to the microphone.
    microphoneDenied,
    /// The capture could not start again; it is tried again shortly.
    restartFailed,
    /// Any other trouble with the sound.
    soundProblem,
};

/// The live warnings of a running recording; the default value is the all-clear.
struct RecordingWarnings {
    std::optional<DeviceWarning> deviceWarning;
    bool noAudio = false;
    bool offlineBuffering = false;
    std::optional<std::string> routeChange;
    bool systemAudioFallback = false;
    /// A chunk of this recording could not be written to disk.
    bool storageFailed = false;

    bool operator==(const RecordingWarnings&) const = default;
};

}  // namespace kavrel
