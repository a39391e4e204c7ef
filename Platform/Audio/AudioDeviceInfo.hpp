#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel {

/// One source (an input) or sink (an output) of the sound server.
struct AudioDeviceInfo {
    std::uint32_t index = 0;   ///< the server's number for it (0 is a valid number)
    std::string name;          ///< the stable name: a device UID
    std::string description;   ///< the name shown to people
    int channels = 0;
    int sampleRate = 0;
    /// The positions of its channels as the server prints them ("front-left,front-right").
    std::string channelMap;
    /// For a source that only repeats what a sink plays (a monitor): that sink's number.
    std::optional<std::uint32_t> monitorOfSink;
    /// For a sink: the name of its monitor source.
    std::string monitorSourceName;
    std::string bus;           ///< the "device.bus" property: usb, bluetooth, pci, platform, …
    std::string deviceClass;   ///< the "device.class" property: sound, abstract, monitor, …

    bool operator==(const AudioDeviceInfo&) const = default;
};

/// One program's playback stream (a sink input).
struct PlaybackStreamInfo {
    std::uint32_t index = 0;
    std::uint32_t sinkIndex = 0;
    std::string applicationName;     ///< "application.name"
    std::string applicationId;       ///< "application.id" (a desktop or sandbox application id)
    std::string processBinary;       ///< "application.process.binary"
    std::optional<int> processId;    ///< "application.process.id"

    bool operator==(const PlaybackStreamInfo&) const = default;
};

/// One program's record stream (a source output).
struct RecordStreamInfo {
    std::uint32_t index = 0;
    std::uint32_t sourceIndex = 0;
    bool corked = false;             ///< paused by its program: the device is not in use
    std::string applicationName;     ///< "application.name"
    std::string processBinary;       ///< "application.process.binary"
    std::optional<int> processId;    ///< "application.process.id"

    bool operator==(const RecordStreamInfo&) const = default;
};

/// The server's default devices, by name.
struct AudioServerDefaults {
    std::string defaultSinkName;
    std::string defaultSourceName;

    bool operator==(const AudioServerDefaults&) const = default;
};

}  // namespace kavrel
