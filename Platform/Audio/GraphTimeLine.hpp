#pragma once

#include "Platform/Audio/CompensatingResampler.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kavrel {

class FFmpegLibraries;

/// Where a block of a graph's stream lies on its driver's clock, as the server gives it for
/// the cycle that produced the block: the driver's position in its own frames (`ticks`, at
/// `rate` a second) and the monotonic time that cycle started (`now`, nanoseconds). Streams
/// run by the same driver see the same pair in the same cycle; a gap in `ticks` is cycles the
/// stream lost. Cycles its driver missed (`GraphSkips`) are left out of both: `missed` is the
/// time taken out of `now`, so that `now + missed` is still the cycle's monotonic time.
struct GraphPosition {
    std::uint64_t ticks = 0;
    std::uint32_t rate = 48000;
    std::int64_t now = 0;
    std::int64_t missed = 0;
};

/// The time line of a capture whose streams come from a sound graph that tells where each of
/// their blocks lies (`GraphPosition`): the microphone's voice and the computer's sound, each
/// placed at its own place, handed on together.
///
/// The rule: every frame a stream delivered lies at its graph place, and nothing else decides
/// where. A stretch one stream lost (a gap in its ticks) is silence in that voice at its place;
/// a stream the graph ran late (not in one cycle, twice in the next: both blocks read the later
/// cycle's position) fills that place with its sound after all, so the silence waits for the
/// stream's next block before it goes out;
/// a cycle every stream lost is silence in every voice; no voice is ever cut, hurried or moved
/// to follow another. A stream's first block (at the start, after a device change, a picked
/// microphone) is placed by the same clock: by the ticks of a stream of the same driver in the
/// same cycle, else by its cycle's monotonic time against a stream already placed. Cycles of
/// different streams are compared by their monotonic time (`now + missed`), never by `now` with
/// missed cycles taken out: streams the time line cannot tell are of one driver (ticks counted
/// from each stream's own first cycle) may have had different cycles taken out. Where a voice's
/// new stream recorded a moment its old one had delivered, the old one's sound of it stays and
/// the new one's is left out; a moment neither recorded is silence. A stream on another driver
/// (a USB microphone beside the built-in output) keeps its own frames contiguous and is bent, a
/// frame at a time, by a `CompensatingResampler` so that it stays where its cycles' monotonic
/// time puts it against the voice placed first.
///
/// The time line goes out as far as every voice with a stream has its sound, or, for a voice
/// whose sound is `holdSeconds` behind the clock (the monotonic time, on the time line of the
/// voice placed first), without it (silence in its place; what it delivers for a place already
/// handed on is counted as `late` and left out). One thread calls it at a time.
class GraphTimeLine {
public:
    enum class Voice : std::size_t { microphone = 0, tap = 1 };
    struct Layout {
        int sampleRate = 48000;
        int microphoneChannels = 0;  // 0: no microphone voice
        int tapChannels = 0;         // 0: no tap voice
    };
    /// A stretch of the time line: `frames` frames of each voice, interleaved in its channels.
    /// A voice that has no stream (a microphone that went away) comes without samples.
    struct Stretch {
        std::uint64_t start = 0;  // its first frame on the time line
        std::size_t frames = 0;
        const float* microphone = nullptr;
        const float* tap = nullptr;
        /// The monotonic time (ns) of its last frame's recording, by the graph's clock.
        std::int64_t endTime = 0;
    };
    struct Counts {
        std::uint64_t lostFrames = 0;  // silence put in for cycles the stream lost
        std::uint64_t lostStretches = 0;
        std::uint64_t lateFrames = 0;     // delivered for a place already handed on
        std::uint64_t overlapFrames = 0;  // a new stream's sound of a moment its old one delivered
        std::uint64_t bentFrames = 0;     // frames the correction to another driver moved it by
        std::uint64_t placedAgain = 0;    // its stream placed again by the clock (another driver)
    };

    /// How long the time line waits for a voice read late before it goes on without it: far
    /// longer than a loaded machine keeps a reader from a stream that the graph still runs.
    static constexpr double holdSeconds = 2.0;
    /// A jump in a stream's ticks smaller than this (frames) is the rounding of a stream
    /// resampled from its driver's rate, not a lost cycle.
    static constexpr double toleranceFrames = 4.0;
    /// A jump larger than this (seconds), or any back, is a driver that started afresh: the
    /// stream is placed again by the clock.
    static constexpr double restartSeconds = 60.0;
    /// Ticks that moved further or less than the cycle's time by more than this (seconds): the
    /// stream is run by another driver now, and is placed again by the clock.
    static constexpr double driverJumpSeconds = 0.005;
    /// The correction to another driver: judged over this much of its sound…
    static constexpr double bendWindowSeconds = 0.2;
    /// …and a frame of it bent over this much (a pace of 208 ppm, inaudible).
    static constexpr double bendSecondsPerFrame = 0.1;

    /// `ffmpeg` bends streams of another driver; without it they stay on their own clock.
    GraphTimeLine(Layout layout, const FFmpegLibraries* ffmpeg);
    ~GraphTimeLine();
    GraphTimeLine(const GraphTimeLine&) = delete;
    GraphTimeLine& operator=(const GraphTimeLine&) = delete;

    /// A new stream of the voice: its next block is placed afresh. Its old stream, if any, ended.
    void startStream(Voice voice);
    /// The voice's stream ended. `missing`: there is none to wait for (the device went away),
    /// so the voice comes without samples until a stream of it starts again; otherwise the time
    /// line waits for its next stream as for a late reader.
    void endStream(Voice voice, bool missing);
    /// A block of the voice's current stream, of the cycle at `position`.
    void deliver(Voice voice, const GraphPosition& position, const float* samples, std::size_t frames);
    /// Hands on what is ready at monotonic time `now` (ns): as far as every voice has its sound,
    /// a voice `holdSeconds` behind not waited for; while no voice has a stream, up to `now`
    /// without samples. `all`: everything any voice delivered.
    void take(std::int64_t now, bool all, const std::function<void(const Stretch&)>& handOn);

    /// The time line's frame for the monotonic time `now` (ns), by the graph's clock; the
    /// first place when nothing was placed yet.
    double placeOf(std::int64_t now) const;
    std::uint64_t handedFrames() const { return handed_; }
    Counts counts(Voice voice) const { return voices_[index(voice)].counts; }
    bool placed() const;

private:
    /// A voice's samples not handed on yet: added at the back and taken from the front a block
    /// at a time, without moving what stays behind for every block taken.
    class PendingSamples {
    public:
        const float* data() const { return samples_.data() + head_; }
        std::size_t size() const { return samples_.size() - head_; }
        void append(const float* samples, std::size_t count);
        void appendSilence(std::size_t count);
        void prependSilence(std::size_t count);
        void erase(std::size_t offset, std::size_t count);
        void dropFront(std::size_t count);

    private:
        /// Before it grows: what was taken goes, once it is as much as what stays.
        void compact();
        std::vector<float> samples_;
        std::size_t head_ = 0;  // the first sample not taken
    };
    struct Cycle {
        std::uint64_t ticks = 0;
        std::int64_t now = 0;   // missed cycles left out, as its ticks
        std::int64_t time = 0;  // monotonic
        double place = 0;       // of the cycle's first frame on the time line
    };
    struct VoiceState {
        int channels = 0;
        bool streaming = false;  // a stream delivers or is awaited
        bool missing = false;    // no stream to wait for: no samples
        bool anchored = false;   // the current stream was placed
        // The current stream, in its own frames from its first block.
        std::uint64_t anchorTicks = 0;
        std::uint32_t rate = 48000;
        double fedEnd = 0;  // its own frames fed so far, silence for lost cycles included
        std::uint64_t skip = 0;  // of the next frames out, those left out (already delivered, or late)
        // Its frames on the time line: [handed_, end).
        PendingSamples pending;
        std::uint64_t end = 0;
        std::deque<Cycle> recent;  // its last cycles, to place a stream of the same driver
        bool sameDriver = true;    // as the voice the others are placed against
        // The correction to another driver.
        std::unique_ptr<CompensatingResampler> resampler;
        std::vector<float> history;  // its last frames, to start the resampler on the sound
        // The error over the window judged (own frames, frames), for a straight line through it.
        double errorSum = 0;
        double errorAtSum = 0;
        double atSum = 0;
        double atSquaredSum = 0;
        std::size_t errorCount = 0;
        double errorFrames = 0;      // own frames judged over so far
        std::uint64_t bendLeft = 0;  // frames out until the running bend is done
        // The silence last put in for cycles the stream lost, until its next block shows whether
        // the stream only ran late: [fillStart, fillStart + fillFrames) on the time line.
        std::uint64_t fillStart = 0;
        std::uint64_t fillFrames = 0;
        Counts counts;
    };

    static std::size_t index(Voice voice) { return static_cast<std::size_t>(voice); }
    /// A placed voice other than `voice` to place against: the reference first.
    const VoiceState* placedOther(const VoiceState& voice) const;
    /// Where a new stream's first block lies on the time line.
    double placeNew(VoiceState& voice, const GraphPosition& position);
    /// The place of the monotonic time `time` by `voice`'s cycles.
    double placeBy(const VoiceState& voice, std::int64_t time) const;
    void feed(VoiceState& voice, const float* samples, std::size_t frames);
    void append(VoiceState& voice, const float* samples, std::size_t frames);
    void judgeDrift(VoiceState& voice, const GraphPosition& position);
    void flushResampler(VoiceState& voice);
    /// A block for up to `overlap` frames the voice has filled with silence just before: the
    /// sound of a cycle the graph ran late takes the silence's place. Answers the frames taken back.
    std::uint64_t takeBackFill(VoiceState& voice, double overlap);
    void remember(VoiceState& voice, const GraphPosition& position, double place);
    /// Before anything went out: the time line starts `frames` earlier for every voice but the
    /// one being placed there.
    void moveStart(std::uint64_t frames, const VoiceState& placing);
    /// Where the voice's next fed frame lands on the time line.
    double landing(const VoiceState& voice) const;
    std::int64_t timeOf(double place) const;

    const Layout layout_;
    const FFmpegLibraries* ffmpeg_;
    std::array<VoiceState, 2> voices_;
    static constexpr std::size_t noVoice = 2;
    std::size_t reference_ = noVoice;  // the voice the others are placed against
    std::uint64_t handed_ = 0;
    bool everPlaced_ = false;
    Cycle lastCycle_{};  // the last cycle placed by any voice, for a stream placed after all ended
    std::vector<float> scratch_;
    // The silence handed on for a voice behind (its own samples are handed on from `pending`).
    std::vector<float> silentMicrophone_;
    std::vector<float> silentTap_;
};

}  // namespace kavrel
