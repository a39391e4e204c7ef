#pragma once

#include "Platform/Audio/AudioSystemError.hpp"
#include "Platform/Audio/PulseConnection.hpp"
#include "Platform/Audio/StreamClock.hpp"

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
    /// The server's timing of the stream; none when it gave none that can be used.
    using TimingHandler = std::function<void(std::optional<ServerTiming> timing)>;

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
    /// With the lock held: asks the server when it recorded the stream's frames, without waiting;
    /// the answer goes to `handler` on the loop's thread, after every frame sent before it. A
    /// question still open is dropped. False when it could not be asked (the stream not ready).
    bool askServerTiming(TimingHandler handler);

private:
    PulseRecordStream(PulseConnection& connection, Options options, DataHandler handler);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    static void onTiming(pa_stream* stream, int success, void* self);
    void dropTimingQuestion();

    int streamChannels() const { return options_.deviceChannels > 0 ? options_.deviceChannels : options_.channels; }

    PulseConnection& connection_;
    Options options_;
    DataHandler handler_;
    pa_stream* stream_ = nullptr;
    std::vector<float> mixed_;  // on the loop's thread only
    pa_operation* timingQuestion_ = nullptr;
    TimingHandler timingHandler_;
};

}  // namespace kavrel
