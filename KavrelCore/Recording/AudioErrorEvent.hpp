#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

/// Why a restart of the capture failed, where the user can do something about it.
inline constexpr std::string_view noMicrophoneCause = "no_microphone";
inline constexpr std::string_view microphoneDeniedCause = "microphone_denied";

/// An audio problem a recorder reports while recording. The screens word it from the text
/// catalogue by its code (and cause), in the user's language.
struct AudioErrorEvent {
    std::string code;     ///< upper-case identifier, such as "SILENT_AUDIO_DETECTED"
    std::string message;  ///< what happened, for the log
    /// Why a restart failed ("ENGINE_RESTART_FAILED"): `noMicrophoneCause`,
    /// `microphoneDeniedCause`, or none (it is tried again shortly).
    std::optional<std::string> cause = std::nullopt;

    bool operator==(const AudioErrorEvent&) const = default;
};

}  // namespace kavrel
