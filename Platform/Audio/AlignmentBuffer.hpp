#pragma once

#include "Platform/Audio/SampleRing.hpp"
#include "Platform/Audio/StreamClock.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrel {

/// Holds one stream's sound until the stream that paces the capture (the microphone) asks for
/// it, and hands out, for each of the pacer's frames, the frame of this stream that was recorded
/// at the same moment, as the two streams' own clocks (`StreamClock`) tell.
///
/// The two devices' clocks drift apart; the buffer follows by itself: whenever the frame it would
/// hand out next and the one recorded at the pacer's moment differ by more than a few
/// milliseconds, it skips or repeats a single frame, at most one in every `stepFrames`, until they
/// agree again. Nothing else ever moves its sound against the pacer: a stream that runs short
/// (asked for before its sound came) gives silence for exactly what is missing, and that sound
/// is dropped when it comes, so the two stay where they were. Only when they are far apart (a
/// stream that broke off and went on), or while a clock is young and its estimate still moves
/// (the first seconds), does it jump to where it belongs at once.
/// Not locked: its owner does.
class AlignmentBuffer {
public:
    /// The most frames corrected: one in this many handed out (0.1 %, a millisecond a second).
    static constexpr std::size_t stepFrames = 1000;
    static constexpr double toleranceSeconds = 0.004;
    static constexpr double jumpSeconds = 0.2;

    AlignmentBuffer(int channels, int sampleRate, double capacitySeconds);

    int channels() const { return channels_; }
    const StreamClock& clock() const { return clock_; }

    /// `frames` frames (interleaved) that arrived at `arrival` (seconds of the capture's clock).
    void push(const float* samples, std::size_t frames, double arrival);
    /// How many of the pacer's frames from `pacerIndex` on (at most `wanted`) it can give its own
    /// sound for now.
    std::size_t readyFor(const StreamClock& pacer, std::uint64_t pacerIndex, std::size_t wanted) const;
    /// Adds its sound for the pacer's frames from `pacerIndex` on to `out` (interleaved in this
    /// buffer's channels), silence where it has none.
    void pullAdding(float* out, std::size_t frames, const StreamClock& pacer, std::uint64_t pacerIndex);
    /// Frames that arrived and were not handed out yet.
    std::size_t heldFrames() const;
    /// The number of the next frame it hands out (its first one held, before it was asked).
    std::uint64_t readPosition() const;

    /// What became of its frames, for diagnostics and tests.
    struct Counts {
        std::uint64_t silentFrames = 0;  ///< handed out as silence: not there (yet)
        std::uint64_t lateFrames = 0;    ///< arrived after they were handed out as silence
        std::uint64_t skipped = 0;       ///< single frames left out to follow the pacer's clock
        std::uint64_t repeated = 0;      ///< single frames given twice to follow it
        std::uint64_t jumps = 0;         ///< once both clocks settled
    };
    const Counts& counts() const { return counts_; }

private:
    std::int64_t targetFor(const StreamClock& pacer, std::uint64_t pacerIndex) const;
    /// How far apart it and the pacer may be before it jumps rather than steps.
    std::int64_t jumpFor(const StreamClock& pacer) const;
    std::uint64_t ringStart() const { return clock_.frames() - ring_.size() / static_cast<std::size_t>(channels_); }
    /// Hands out `frames` frames from the read position on.
    void copyAdding(float* out, std::size_t frames);

    int channels_;
    std::int64_t tolerance_;
    std::int64_t jump_;
    StreamClock clock_;
    SampleRing ring_;  // the frames from `ringStart()` to the last that arrived
    bool anchored_ = false;
    std::int64_t readIndex_ = 0;  // the next frame handed out
    std::size_t sinceStep_ = 0;   // frames handed out since the last correction
    std::vector<float> last_;     // the last frame handed out, for a repeat
    Counts counts_;
};

}  // namespace kavrel
