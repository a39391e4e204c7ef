#pragma once

#include "Platform/Audio/CompensatingResampler.hpp"
#include "Platform/Audio/SampleRing.hpp"
#include "Platform/Audio/StreamClock.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kavrel {

class FFmpegLibraries;

/// Holds one stream's sound until the stream that paces the capture (the microphone) asks for
/// it, and hands out, for each of the pacer's frames, the frame of this stream that was recorded
/// at the same moment, as the two streams' own clocks (`StreamClock`) tell.
///
/// The two devices' clocks drift apart; the buffer follows by itself. While the frame it would
/// hand out next and the one recorded at the pacer's moment lie within `deadBandSeconds` of each
/// other it hands its frames out as they are: the clocks' estimates wander by a few milliseconds,
/// and that is no reason to touch the sound. Beyond that it plays its sound a little faster or
/// slower (`correctionRate`, resampled by a fraction of a frame at a time) until the two agree
/// again, then goes back to its own frames as they are. Nothing else ever moves its sound
/// against the pacer: a stream that runs short (asked for before its sound came) gives silence
/// for exactly what is missing, and that sound is dropped when it comes, so the two stay where
/// they were. Only when they are far apart (a stream that broke off and went on), or while a
/// clock is young and its estimate still moves (the first seconds), does it jump to where it
/// belongs at once. Sound that came after its place was handed out as silence is held until the
/// next hand-out: should its time have moved back to it meanwhile (a break of the stream, taken
/// afresh), it goes out at its place. While the stream's clock judges whether a late stretch is
/// a break (`StreamClock::judgedFrom`), the place of what came late is not known, and it is ready
/// only for the frames before.
/// Where both clocks keep their time from the server's readings (`StreamClock::timed`), the two
/// are placed by those: a stream its reader took in late is not moved by that.
/// Not locked: its owner does.
class AlignmentBuffer {
public:
    /// How far apart the two may be before it corrects.
    static constexpr double deadBandSeconds = 0.008;
    /// How much faster or slower it plays while it corrects (0.1 %: a millisecond a second,
    /// under two cents of pitch).
    static constexpr double correctionRate = 0.001;
    static constexpr double jumpSeconds = 0.2;
    /// The same while a clock is young.
    static constexpr double youngJumpSeconds = 0.02;

    AlignmentBuffer(int channels, int sampleRate, double capacitySeconds);
    ~AlignmentBuffer();

    int channels() const { return channels_; }
    const StreamClock& clock() const { return clock_; }
    /// For the server's readings of its timing.
    StreamClock& clock() { return clock_; }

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
        std::uint64_t corrections = 0;   ///< times it began to play faster or slower
        std::uint64_t caughtUp = 0;      ///< frames' worth of sound it played faster to catch up
        std::uint64_t fellBack = 0;      ///< frames' worth of sound it played slower to fall back
        std::uint64_t jumps = 0;         ///< once both clocks settled
    };
    const Counts& counts() const { return counts_; }

private:
    /// A correction under way: its sound goes through the resampler.
    struct Correction {
        CompensatingResampler resampler;
        std::int64_t fed = 0;         // the next frame the resampler is fed
        std::int64_t firstPlain = 0;  // the frame it began at
        std::size_t distance = 0;     // frames it hands out faster or slower ...
        std::size_t remaining = 0;    // ... and of those still to come; then it fades back
        std::int64_t plainStart = 0;  // the frame the fade back fades to at its first frame
        std::size_t faded = 0;
        Correction(int channels, int sampleRate, const FFmpegLibraries* ffmpeg) : resampler(channels, sampleRate, ffmpeg) {}
    };

    std::int64_t targetFor(const StreamClock& pacer, std::uint64_t pacerIndex) const;
    /// How far apart it and the pacer may be before it jumps rather than corrects.
    std::int64_t jumpFor(const StreamClock& pacer) const;
    /// Where the next frame handed out lies in its own frames (between two while it resamples).
    double position() const;
    std::uint64_t ringStart() const { return clock_.frames() - ring_.size() / static_cast<std::size_t>(channels_); }
    /// Begins to play faster (`extra` above 0) or slower until `extra` frames are made up.
    void beginCorrection(std::int64_t extra);
    void endCorrection();
    /// Hands out `frames` frames from the read position on, as they are.
    void copyAdding(float* out, std::size_t frames);
    /// Hands out up to `frames` frames through the correction; answers how many.
    std::size_t correctAdding(float* out, std::size_t frames);
    /// Adds `frames` frames of `scratch_` faded against the frames as they are from `plainStart`
    /// on, `faded` of the fade done: towards those (`toPlain`) or away from them.
    void blendAdding(float* out, std::size_t frames, std::int64_t plainStart, std::size_t faded, bool toPlain);
    /// Resamples `frames` frames into `scratch_`; answers how many it could.
    std::size_t resample(std::size_t frames);
    /// Keeps the last frames handed out, the start of a correction's filter: `frames` more from
    /// the ring at `offset` (frames), or silence without it.
    void remember(const std::size_t* offset, std::size_t frames);

    int channels_;
    int sampleRate_;
    std::int64_t deadBand_;
    std::int64_t jump_;
    std::int64_t youngJump_;
    StreamClock clock_;
    SampleRing ring_;  // the frames from `ringStart()` to the last that arrived
    bool anchored_ = false;
    std::int64_t readIndex_ = 0;  // the next frame handed out (while it corrects: the frame before it)
    std::int64_t handedOutEnd_ = 0;  // the frame after the last one handed out as sound
    std::unique_ptr<Correction> correction_;
    std::vector<float> history_;  // the last frames handed out
    std::vector<float> scratch_;
    std::vector<float> fed_;
    Counts counts_;
};

}  // namespace kavrel
