/*
 * Answers questions about the sound server's devices from its freshly read lists. devices() does
 * the filtering and device() searches its result; the lookups of defaults and names and the change
 * of the output go through device(), so they all ignore monitors and devices without channels or a
 * name.
 */
#include "Platform/Capture/AudioDevices.hpp"

#include <algorithm>

namespace kavrel {

AudioDevices::AudioDevices(std::shared_ptr<AudioSystem> audio) : audio_(std::move(audio)) {}

std::vector<AudioDeviceInfo> AudioDevices::devices(bool input) const {
    std::vector<AudioDeviceInfo> all = input ? audio_->sources() : audio_->sinks();
    std::erase_if(all, [](const AudioDeviceInfo& device) {
        return device.channels < 1 || device.monitorOfSink.has_value() || device.name.empty();
    });
    return all;
}

std::optional<AudioDeviceInfo> AudioDevices::device(const std::string& uid, bool input) const {
    for (auto& candidate : devices(input)) {
        if (candidate.name == uid) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<AudioDeviceInfo> AudioDevices::defaultDevice(bool input) const {
    const auto defaults = audio_->defaults();
    if (!defaults) {
        return std::nullopt;
    }
    const std::string& name = input ? defaults->defaultSourceName : defaults->defaultSinkName;
    // A default that is a monitor comes back absent, as device() does not find it.
    return name.empty() ? std::nullopt : device(name, input);
}

// Looks among inputs first; a match without a description does not end the search.
std::optional<std::string> AudioDevices::name(const std::string& uid) const {
    for (const bool input : {true, false}) {
        if (auto found = device(uid, input); found && !found->description.empty()) {
            return found->description;
        }
    }
    return std::nullopt;
}

bool AudioDevices::setDefaultOutputDevice(const std::string& uid) const {
    if (!device(uid, false)) {
        return false;
    }
    // If the defaults cannot be read, the change is still requested.
    if (const auto defaults = audio_->defaults(); defaults && defaults->defaultSinkName == uid) {
        return true;
    }
    return audio_->setDefaultSink(uid).has_value();
}

// The bus decides before the class: an abstract device on USB is "usb".
std::string AudioDevices::transport(const AudioDeviceInfo& device) {
    if (device.bus == "usb") {
        return "usb";
    }
    if (device.bus == "bluetooth") {
        return "bluetooth";
    }
    if (device.bus == "pci" || device.bus == "platform") {
        return "builtin";
    }
    if (device.deviceClass == "abstract") {
        return "virtual";
    }
    return "other";
}

}  // namespace kavrel
