#pragma once

#include "Platform/Audio/AudioSystem.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// The program's small vocabulary for the sound server's devices: list them, find one by its
/// UID (the server's device name), read the defaults and change the default output. Keeps no
/// state: every operation asks the server afresh, and a failed read makes a device disappear
/// from a list or a lookup come back absent.
class AudioDevices {
public:
    explicit AudioDevices(std::shared_ptr<AudioSystem> audio);

    /// Microphones (sources that are not monitors) or outputs, with at least one channel, in the
    /// server's order.
    std::vector<AudioDeviceInfo> devices(bool input) const;
    std::optional<AudioDeviceInfo> device(const std::string& uid, bool input) const;
    std::optional<AudioDeviceInfo> defaultDevice(bool input) const;
    /// The name shown for the input or output with this UID.
    std::optional<std::string> name(const std::string& uid) const;
    /// Makes the output with this UID the default; true without a change when it already is.
    bool setDefaultOutputDevice(const std::string& uid) const;

    /// "usb", "bluetooth", "builtin", "virtual" or "other".
    static std::string transport(const AudioDeviceInfo& device);

    AudioSystem& audioSystem() const { return *audio_; }

private:
    std::shared_ptr<AudioSystem> audio_;
};

}  // namespace kavrel
