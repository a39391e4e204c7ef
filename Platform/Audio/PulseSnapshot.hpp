#pragma once

#include "Platform/Audio/AudioDeviceInfo.hpp"
#include "Platform/Audio/PulseConnection.hpp"

#include <optional>
#include <vector>

namespace kavrel {

/// What the sound server holds at one moment, read with blocking calls (lock held, never on the
/// loop's thread).
struct PulseSnapshot {
    AudioServerDefaults defaults;
    std::vector<AudioDeviceInfo> sources;
    std::vector<AudioDeviceInfo> sinks;
    std::vector<PlaybackStreamInfo> playbackStreams;

    const AudioDeviceInfo* sinkNamed(const std::string& name) const;
    const AudioDeviceInfo* sinkNumbered(std::uint32_t index) const;
    /// The source of this name when it is a real input: a monitor repeats an output and is
    /// never a microphone.
    const AudioDeviceInfo* microphoneNamed(const std::string& name) const;

    static std::optional<AudioServerDefaults> fetchDefaults(PulseConnection& connection);
    static std::optional<std::vector<AudioDeviceInfo>> fetchSources(PulseConnection& connection);
    static std::optional<std::vector<AudioDeviceInfo>> fetchSinks(PulseConnection& connection);
    static std::optional<std::vector<PlaybackStreamInfo>> fetchPlaybackStreams(PulseConnection& connection);
    static std::optional<std::vector<RecordStreamInfo>> fetchRecordStreams(PulseConnection& connection);
    /// The defaults, sources, sinks and playback streams at once; absent when any read fails.
    static std::optional<PulseSnapshot> fetch(PulseConnection& connection);
};

}  // namespace kavrel
