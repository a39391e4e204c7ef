/*
 * Turns audio devices and their kinds into JSON and back. The switch in `toString` is the one
 * place that spells a kind, and parsing compares with its output; the device functions reach the
 * kind functions through nlohmann's lookup by argument type.
 */
#include "KavrelCore/Recording/AudioDevice.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

std::string_view toString(AudioDevice::Kind kind) {
    switch (kind) {
    case AudioDevice::Kind::microphone: return "microphone";
    case AudioDevice::Kind::output: return "output";
    case AudioDevice::Kind::systemAudioSource: return "systemAudioSource";
    }
    return "microphone";
}

// Matches exactly, upper and lower case included. A new kind must join this list too, or it could
// be written but not read back.
std::optional<AudioDevice::Kind> audioDeviceKindFromString(std::string_view text) {
    for (auto kind : {AudioDevice::Kind::microphone, AudioDevice::Kind::output, AudioDevice::Kind::systemAudioSource}) {
        if (toString(kind) == text) return kind;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, AudioDevice::Kind kind) { json = toString(kind); }

void from_json(const nlohmann::json& json, AudioDevice::Kind& kind) {
    const auto parsed = audioDeviceKindFromString(json.get<std::string>());
    if (!parsed) throw CoreJSON::DecodingError("unknown audio device kind");
    kind = *parsed;
}

void to_json(nlohmann::json& json, const AudioDevice& device) {
    json = nlohmann::json{{"id", device.id}, {"name", device.name}, {"kind", device.kind}, {"isDefault", device.isDefault}};
    CoreJSON::putOptional(json, "transport", device.transport);
}

void from_json(const nlohmann::json& json, AudioDevice& device) {
    // A missing key or a wrong type throws, leaving the fields read so far already overwritten.
    device.id = json.at("id").get<std::string>();
    device.name = json.at("name").get<std::string>();
    device.kind = json.at("kind").get<AudioDevice::Kind>();
    device.isDefault = json.at("isDefault").get<bool>();
    CoreJSON::getOptional(json, "transport", device.transport);
}

}  // namespace kavrel
