#pragma once

#include "Platform/Audio/AlignmentBuffer.hpp"
#include "Platform/Audio/AudioCapture.hpp"
#include "Platform/Audio/SerialQueue.hpp"
#include "Platform/Audio/StreamClock.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kavrel {

/// The one time line of a capture of several streams: the frames of the stream that paces it,
/// each with the other streams' sound of the same moment, handed to the callback in order.
///
/// The microphone paces while it delivers. The other streams (the default output's monitor,
/// or each program's own stream) wait in an `AlignmentBuffer` each, and a stretch of the
/// microphone's frames is handed over once every other stream's sound for it is in, or when it
/// has waited `holdSeconds` (what is still missing then is silence). The time line goes on in
/// real time: a stretch the microphone lost (its server delivered less than the time it covers)
/// is silence in the microphone where the time line learns of it, from the server's readings or
/// its arrivals (`StreamClock::countsLosses`), and the other streams' sound goes on as it was
/// delivered, never cut or hurried to follow it. A stretch every stream lost alike (the server's
/// graph paused) is neither's sound: both times move alike and nothing is put in. A step earlier
/// of the microphone (more frames than its time) moves its time earlier: none of its frames is
/// dropped or given twice, and the other streams' sound is placed to it as to any move of the
/// clocks (played a little slower, or after a large one silence, never a frame twice).
///
/// While the microphone is missing (its source went away) the monitor paces and the
/// microphone's blocks come without samples. A microphone that is there but delivers nothing at
/// all for `silentMicrophoneSeconds` (a suspended source) also hands the pace to the monitor,
/// but it is silent, not missing: its blocks are silence. When a microphone delivers again it paces from there on, and what the
/// monitor had handed over meanwhile is not given twice.
///
/// The streams' side is called by one thread at a time (the sound server's loop); the hand-over
/// runs on the given queue, at most once for every `batchSeconds` of sound, or at once on the
/// streams' thread without a queue. Every block carries how long ago its last frame was
/// recorded; the first goes out once the pacer's sound has been arriving for `firstSeconds`
/// (`firstJoinedSeconds` for the microphone with the other programs' sound), so that its time
/// rests on more than the first arrival (which a server may hand over late).
class CaptureTimeLine : public std::enable_shared_from_this<CaptureTimeLine> {
public:
    struct Layout {
        int sampleRate = 48000;
        bool hasMicrophone = false;
        int microphoneChannels = 0;
        /// The microphone's stream is open at the start: it paces from the start.
        bool microphoneOpen = false;
        bool hasTap = false;
        int tapChannels = 0;
        /// The most frames a block holds.
        std::size_t blockFrames = 960;
    };
    /// Seconds on the capture's monotonic clock.
    using Now = std::function<double()>;

    static constexpr std::uint64_t monitorKey = ~std::uint64_t{0};
    /// The microphone's stream among the server's timing readings.
    static constexpr std::uint64_t microphoneKey = monitorKey - 1;
    /// Longer than a reader of a busy machine falls behind one stream and not the other (a
    /// second and more): the server still holds that sound, and none of it is lost.
    static constexpr double holdSeconds = 2.0;
    /// While another stream's lateness is judged (`StreamClock::judgingBreak`: a break, or a
    /// reader that catches up), the pacer waits for it this long: longer than the judgement, so
    /// that what the server delivered meanwhile goes out at its place, whichever it was.
    static constexpr double judgedHoldSeconds = holdSeconds + StreamClock::breakConfirmSeconds + 1.0;
    /// Longer than the hold: a microphone read late is no silent one.
    static constexpr double silentMicrophoneSeconds = 3.0;
    static constexpr double batchSeconds = 0.05;
    static constexpr double firstSeconds = 0.5;
    /// The same for a capture of the microphone with the other programs' sound, whose first
    /// block's time also says how long a rebuild before it took: a second of arrivals.
    static constexpr double firstJoinedSeconds = 1.0;
    static constexpr double heldSeconds = 4.0;
    /// A step later in the server's readings of one stream smaller than this (seconds) waits for
    /// its older readings to go; so does one that its arrivals do not show within as much.
    static constexpr double serverStepSeconds = 0.010;
    /// The sound the hand-over keeps room for between two hand-overs. When the receiving thread
    /// was held up (a loaded machine), what piled up meanwhile is handed over, and the room it
    /// took goes back to the system rather than staying with the capture to its end.
    static constexpr double keptSeconds = 0.5;

    static std::shared_ptr<CaptureTimeLine> make(Layout layout, std::shared_ptr<SerialQueue> queue,
                                                 AudioCaptureCallback callback, Now now);

    // The streams' side.
    /// A stream of other programs' sound: the default output's monitor (`monitorKey`) or one
    /// program's stream.
    void addStream(std::uint64_t key);
    /// Hands over what waited for it first, as far as its sound is in.
    void removeStream(std::uint64_t key);
    /// Whether the monitor's sound is what the tap records; otherwise the monitor is only a clock
    /// for the time the microphone is missing.
    void setMonitorIsContent(bool content);
    bool microphonePaces() const { return microphonePaces_; }
    /// The microphone's stream went away: the monitor paces until a microphone delivers again.
    void microphoneLost();
    void microphoneArrived(const float* samples, std::size_t frames, double arrival);
    void streamArrived(std::uint64_t key, const float* samples, std::size_t frames, double arrival);
    /// Releases everything that waits, what the other streams lack as silence.
    void releaseAll();
    /// Silence put into the microphone's frames for stretches it lost.
    struct Silence {
        std::uint64_t frames = 0;
        std::uint64_t stretches = 0;
    };
    Silence microphoneSilence() const { return microphoneSilence_; }
    /// The server was asked at once for the timing of these streams (`microphoneKey` or a
    /// stream's key). Their readings are taken in together once every one has answered, and not
    /// at all when one could not: so a step every stream took (the server's graph paused) moves
    /// all of their times at the same moment. A round still open is dropped.
    void serverTimingAsked(const std::vector<std::uint64_t>& keys);
    /// One stream's answer, as soon as it came; none when the server gave no usable timing.
    void serverTimingArrived(std::uint64_t key, std::optional<ServerTiming> timing);
    /// After a round of readings was taken in by `clocks` (`StreamClock::serverStep`): a step
    /// later that a stream's arrivals show too (a stretch it lost) is followed now; where every
    /// stream stepped, all follow together, once they stepped by about as much (a pause of the
    /// server's graph) or once every one's arrivals show its own step; any other waits until the
    /// readings from before it are gone. Where one stream's readings broke (its time taken
    /// afresh), every other whose readings moved the same way by more than the spread of the
    /// server's quanta is taken afresh with it. A stream that counts its losses counts what its
    /// readings moved beyond the others' (`StreamClock::countLossAgainst`).
    static void followSteps(const std::vector<StreamClock*>& clocks);

    // Any thread.
    /// Hands over what was released, on the calling thread, and never calls back again; called
    /// from inside the callback it only stops.
    void finish();
    /// The memory the hand-over's buffers hold on to (their capacity), in bytes.
    std::size_t bufferedBytes();

private:
    struct Span {
        std::size_t frames = 0;
        bool recorded = true;
        double start = 0;  // when its first frame was recorded
        bool microphonePaced = true;
        std::uint64_t firstIndex = 0;  // of its first frame in the pacer's stream
    };
    struct Ready {
        std::vector<float> microphone;
        std::vector<Span> spans;
        std::vector<float> tap;
        void clear() {
            microphone.clear();
            spans.clear();
            tap.clear();
        }
        std::size_t capacityBytes() const {
            return (microphone.capacity() + tap.capacity()) * sizeof(float) + spans.capacity() * sizeof(Span);
        }
    };

    /// After a hand-over: buffers grown past `keptSeconds` by a backlog are let go.
    void giveBackBacklog(Ready& work);

    CaptureTimeLine(Layout layout, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback, Now now);

    /// The steps and breaks of `followSteps`, without the count against the others' readings.
    static void followServerSteps(const std::vector<StreamClock*>& clocks);
    AlignmentBuffer* monitor();
    StreamClock* clockOf(std::uint64_t key);
    /// A stream that went away or is taken afresh: its reading in an open round no longer counts.
    void leaveTimingRound(std::uint64_t key);
    void finishTimingRound();
    /// A stretch the microphone's clock counted as lost: as much silence after its pending
    /// frames. Answers whether there was one.
    bool addMicrophoneSilence();
    void paceByMonitor();
    void paceByMicrophone();
    void release(bool all);
    void releaseMicrophone(bool all);
    void releaseMonitor(bool all);
    /// Of `pending` frames from the pacer's `index` on, how many go now.
    std::size_t releasable(std::size_t pending, const StreamClock& pacer, std::uint64_t index, bool all,
                           const AlignmentBuffer* pacerOwn) const;
    /// With `data_` held: a stretch of the time line and its times.
    void addSpan(const Span& span);
    void post();
    void drain();
    void handOver(Ready& work);

    const Layout layout_;
    const std::shared_ptr<SerialQueue> queue_;
    const Now now_;
    const std::size_t holdFrames_;
    const std::size_t judgedHoldFrames_;
    const std::size_t keptBytes_;
    const std::size_t silentMicrophoneFrames_;
    const std::size_t batchFrames_;
    const double firstWait_;

    // The streams' side.
    std::map<std::uint64_t, AlignmentBuffer> streams_;
    bool monitorIsContent_ = true;
    bool microphonePaces_;
    bool microphoneMissing_;  // its source went away (or there was none at the start)
    StreamClock microphoneClock_;
    std::vector<float> microphonePending_;  // from frame `microphoneNext_` on
    std::uint64_t microphoneNext_ = 0;
    Silence microphoneSilence_;
    std::uint64_t monitorNext_ = 0;  // the monitor's next frame, while it paces
    bool trimOverlap_ = false;       // the microphone paces again: what was handed over is not given twice
    std::optional<double> timeLineEnd_;  // when the last frame handed over was recorded, its end
    std::vector<std::uint64_t> timingWaits_;       // the streams of the open round yet to answer
    std::map<std::uint64_t, double> timingStarts_;  // the answers: when frame 0 was recorded
    bool timingFailed_ = false;                      // one answer was unusable

    // Between the two sides.
    std::mutex data_;
    Ready ready_;
    std::atomic<bool> drainPosted_ = false;

    // The hand-over's side.
    std::mutex deliveryLock_;
    AudioCaptureCallback callback_;
    std::atomic<bool> stopped_ = false;
    std::atomic<std::thread::id> deliveringThread_{};
    Ready work_;
};

}  // namespace kavrel
