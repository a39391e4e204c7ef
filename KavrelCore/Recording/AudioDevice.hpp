#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// One microphone, output device or sound source a recorder can use.
struct AudioDevice {
    enum class Kind { microphone, output, systemAudioSource };

    std::string id;    ///< passed back to `start` and the switch operations
    std::string name;  ///< shown to the user
    Kind kind = Kind::microphone;
    bool isDefault = false;
    std::optional<std::string> transport;

    bool operator==(const AudioDevice&) const = default;
};

std::string_view toString(AudioDevice::Kind kind);
std::optional<AudioDevice::Kind> audioDeviceKindFromString(std::string_view text);

void to_json(nlohmann::json& json, AudioDevice::Kind kind);
void from_json(const nlohmann::json& json, AudioDevice::Kind& kind);
/// Keys "id", "name", "kind", "isDefault" and, when present, "transport".
void to_json(nlohmann::json& json, const AudioDevice& device);
/// "transport" may be missing; the other keys are required.
void from_json(const nlohmann::json& json, AudioDevice& device);

}  // namespace kavrel
