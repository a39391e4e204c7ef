#pragma once

#include <string>

namespace kavrel {

/// An audio problem a recorder reports while recording.
struct AudioErrorEvent {
    std::string code;     ///< upper-case identifier, such as "SILENT_AUDIO_DETECTED"
    std::string message;  ///< may be shown to the user as a warning

    bool operator==(const AudioErrorEvent&) const = default;
};

}  // namespace kavrel
