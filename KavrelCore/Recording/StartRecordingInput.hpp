#pragma once

#include "KavrelCore/Recording/SystemAudioMode.hpp"

#include <optional>
#include <string>

namespace kavrel {

/// Everything a recorder needs to start one recording.
struct StartRecordingInput {
    std::string recordingId;
    std::optional<std::string> recordingSecret;
    std::string supabaseUrl;  ///< the backend's base address
    std::optional<std::string> anonKey;
    std::optional<std::string> accessToken;
    std::string microphoneDeviceId;  ///< empty for the default input
    SystemAudioMode systemAudioMode = SystemAudioMode::off;
    std::optional<std::string> systemAudioTargetId;
    std::optional<std::string> outputDeviceId;

    bool operator==(const StartRecordingInput&) const = default;
};

}  // namespace kavrel
