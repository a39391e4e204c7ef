#pragma once

#include "Platform/Audio/AudioSystemError.hpp"
#include "Platform/Audio/PulseConnection.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// One record stream of interleaved 32-bit floats. Made, used and destroyed with the
/// connection's lock held; its data arrives on the loop's thread.
///
/// It asks the server for the device's own channels (`deviceChannels`, `channelMap`) and, when
/// the handler wants another count, mixes them here: the servers' own mixing differs.
class PulseRecordStream {
public:
    using DataHandler = std::function<void(const float* samples, std::size_t frames)>;

    struct Options {
        std::string name;
        std::string device;  ///< source name; empty: the server's default
        int sampleRate = 48000;
        /// What the handler receives.
        int channels = 1;
        /// What the device records, asked of the server as it is; 0: `channels`.
        int deviceChannels = 0;
        /// The device's channel positions as the server prints them ("front-left,front-right");
        /// empty: the usual positions for `deviceChannels`.
        std::string channelMap;
        /// Records only this playback stream (a sink input) from its sink's monitor.
        std::optional<std::uint32_t> playbackStream;
        double fragmentSeconds = 0.02;
        /// Keep to this device: never moved elsewhere when it goes away.
        bool dontMove = false;
    };

    /// Starts the stream. With `waitUntilReady` (never on the loop's thread) it waits until the
    /// server accepted it and fails when it did not.
    static std::expected<std::unique_ptr<PulseRecordStream>, AudioSystemError> open(
        PulseConnection& connection, const Options& options, DataHandler handler, bool waitUntilReady);

    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    bool hasFailed() const;
    bool isReady() const;
    /// The server's number of the source it records, once ready.
    std::optional<std::uint32_t> sourceIndex() const;
    const Options& options() const { return options_; }

private:
    PulseRecordStream(PulseConnection& connection, Options options, DataHandler handler);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);

    int streamChannels() const { return options_.deviceChannels > 0 ? options_.deviceChannels : options_.channels; }

    PulseConnection& connection_;
    Options options_;
    DataHandler handler_;
    pa_stream* stream_ = nullptr;
    std::vector<float> mixed_;  // on the loop's thread only
};

}  // namespace kavrel
