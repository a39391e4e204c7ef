#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kavrel {

/// The server's reading of a record stream's timing: the frame `framesAhead` after the next one
/// to arrive was recorded at `recordedAt` (seconds of the capture's clock). Taken when every
/// frame the server sent before the reading has arrived.
struct ServerTiming {
    double recordedAt = 0;
    std::int64_t framesAhead = 0;
};

/// When each frame of one stream was recorded, told by the stream itself: its frames run on its
/// own device's clock, so frame n was recorded `n / rate` after its first one. Where that first
/// one lies on the capture's clock (seconds of a monotonic clock) is read from when the frames
/// arrive: none can arrive before it was recorded, and the ones that arrive soonest after show
/// the stream's time best. So the estimate is the earliest `arrival − frames / rate` seen over
/// the last few seconds; a stream whose device runs a little fast or slow drifts through that
/// window and is followed.
///
/// A stream that stops and later goes on (a device suspended and resumed, sound the server had
/// to drop) then arrives later than its frames say for good. A reader that falls behind while
/// the server still holds its sound arrives just as late, until it catches up in a burst: no
/// break. Where the server's readings keep the stream's time (`timed`), they alone tell a break
/// (a reading counts the frames the server still holds for a late reader), and late arrivals
/// move nothing. Without them, only a lateness that outlasts what a late reader catches up
/// (`breakConfirmSeconds`) takes the stream's time afresh.
///
/// A server that tells when it recorded a stream's frames (`ServerTiming`) gives a time that does
/// not depend on when the reader got round to them: a late reader moves nothing, and a stretch
/// the server lost or dropped shows as a step. Where such readings come (`addServerStart`), the
/// stream's time is also kept from them (`timed`, `serverTimeOf`). The server counts frames in
/// whole quanta of its graph, so a reading lies later than the truth by none, one or more quanta
/// (tens of milliseconds, in clusters); and which cluster a reading falls in depends on where in
/// the graph's cycle it was taken, so the earliest, true one may come in only a few readings in a
/// hundred. The time is therefore the lower edge of the last minute's readings, the second
/// earliest of those near their median (odd readings far off move nothing, late ones never do),
/// followed at
/// `serverFollowSeconds` a reading. A step earlier shows at once; a step later (a stretch lost,
/// or a pause of the graph) only once the minute has passed, or sooner where its owner sees that
/// this stream alone stepped (`serverStep`, `arrivalStep`, `takeServerStep`): a step every stream
/// took moves them at the same reading, so nothing between them. Readings that all lie far off (a
/// break) take it afresh at once.
///
/// The stream that paces a time line in real time `countsLosses`: a stretch it lost is counted
/// in its frames (`countLost`: its owner puts that much silence after what arrived so far) and
/// its time stays where it was, rather than its later frames being placed later. Without the
/// server's readings it counts a step later of its arrivals' edge of `arrivalLossSeconds` or
/// more, and a break, by itself; the server's steps and breaks its owner counts
/// (`CaptureTimeLine::followSteps`), as they are told against the other streams'. A step earlier
/// is never counted: its time moves earlier.
///
/// The server reads every stream's timing at the same moment of its graph, so against the other
/// streams' readings of the same round a stream's readings hold still to a fraction of a
/// millisecond while the graph's pauses move them all alike. A stretch only this stream lost
/// shows there at the next round; once `promptReadings` rounds agree on it (`countLossAgainst`),
/// it is counted at once, seconds after it happened rather than once a minute's readings have
/// moved. Where it held still stays where it was until then: a stretch lost is never taken for a
/// new place to hold still at, so everything it lost is counted, and the other streams' times
/// are never moved to follow it.
class StreamClock {
public:
    static constexpr double windowSeconds = 10.0;
    /// The window of the estimate that says how long ago a frame was recorded (`recentTimeOf`):
    /// short, so that a stream just begun and one that ran for minutes are read alike.
    static constexpr double recentWindowSeconds = 1.0;
    /// Later than the estimate by this much, for this long, without the server's readings: the
    /// stream was broken off. A reader of a busy machine falls behind by a second and more for
    /// a while, and catches up.
    static constexpr double breakSeconds = 0.5;
    static constexpr double breakConfirmSeconds = 2.5;
    /// A step later of its arrivals' edge at least this large (seconds) is a stretch lost, for a
    /// stream that counts its losses; a smaller one is the edge's wander or a drift, followed as
    /// that. A quantum of the server's graph, the least it loses, is 10.7 ms and more.
    static constexpr double arrivalLossSeconds = 0.010;

    /// The server's readings of its timing kept (about a minute of them).
    static constexpr std::size_t serverReadings = 120;
    /// Readings needed before the stream's time is taken from them.
    static constexpr std::size_t serverReadingsNeeded = 10;
    /// How far the server's quanta spread its readings at most (seconds): one earlier than the
    /// median by more is an odd one.
    static constexpr double serverClusterSeconds = 0.1;
    /// The last so many readings (about 10 s) tell a step later than the time by the readings.
    static constexpr std::size_t serverRecentReadings = 20;
    /// Readings the arrivals' window spans (10 s): the arrivals show a step that much later.
    static constexpr std::size_t serverArrivalReadings = 20;
    /// Of those, the last so many surely lie after a step once it shows.
    static constexpr std::size_t serverAfterStepReadings = 8;
    /// How far the time by the readings moves at one reading at most (seconds).
    static constexpr double serverFollowSeconds = 0.002;
    /// The last so many readings all `breakSeconds` away from it: taken afresh from those.
    static constexpr std::size_t serverBreakReadings = 3;
    /// Without a reading for this long (seconds of arrivals) the readings no longer count.
    static constexpr double serverStaleSeconds = 5.0;
    /// Rounds whose readings, against the other streams', agree to within `promptSpreadSeconds`
    /// (all but `promptOddReadings` of them) on a move later of at least `promptLossSeconds`: a
    /// stretch lost, where the twice as many rounds before it held still (off it for no more than
    /// `promptOddReadings` rounds at a time), or once the move lasted that long. (A reading now
    /// and then lies a quantum of the graph late, mostly for a round or two, seen for six: more
    /// than that many rounds must agree.)
    static constexpr std::size_t promptReadings = 9;
    static constexpr std::size_t promptOddReadings = 2;
    static constexpr double promptSpreadSeconds = 0.0015;
    /// Half a quantum of the graph at its shortest usual one (256 frames at 48 kHz).
    static constexpr double promptLossSeconds = 0.0025;

    explicit StreamClock(int sampleRate, bool countsLosses = false);

    int sampleRate() const { return sampleRate_; }
    /// `frames` more frames arrived at `arrival` (seconds).
    void arrived(std::size_t frames, double arrival);
    /// Every frame that arrived so far; the next one's number.
    std::uint64_t frames() const { return frames_; }
    /// Whether any frame arrived since it was made or told to take its time afresh.
    bool known() const { return !window_.samples.empty(); }
    /// Whether its frames have arrived for a whole window since then: before that, the estimate
    /// rests on few arrivals and may still move by a few milliseconds.
    bool settled() const { return known() && knownFor() >= windowSeconds; }
    /// Whether its last frames came later than its time by `breakSeconds` and it is still told
    /// whether that is a break (for up to `breakConfirmSeconds`) or a reader that catches up:
    /// until then their place is not known.
    bool judgingBreak() const { return lateSince_.has_value(); }
    /// While it judges: the first frame that came late (those before it keep the time they had
    /// either way).
    std::optional<std::uint64_t> judgedFrom() const {
        return lateSince_ ? std::optional(lateFrame_) : std::nullopt;
    }
    /// How long its frames have been arriving since it was made or taken afresh (seconds).
    double knownFor() const { return known() ? lastArrival_ - firstArrival_ : 0; }
    /// When frame `index` was recorded (seconds); only when known.
    double timeOf(std::uint64_t index) const;
    /// The same from the arrivals of the last second only: steadier across a stream's start and
    /// end, where a time line of several streams is joined.
    double recentTimeOf(std::uint64_t index) const;
    /// The frame recorded at `time` (may lie ahead of what arrived, or before frame 0).
    double indexAt(double time) const;
    /// Takes the stream's time afresh from the next arrival on (the frames go on counting).
    void restart();
    /// The stream lost `seconds` (to the nearest frame) that its time moved later for, or
    /// will (a step being followed): counted as frames that arrived now, so that the frames
    /// that come on keep the time they had (every estimate moves earlier by as much).
    void countLost(double seconds);
    /// The frames counted as lost since the last call.
    std::uint64_t takeLost();
    bool countsLosses() const { return countsLosses_; }

    /// When frame 0 was recorded by the server's reading `timing`, taken now (every frame that
    /// arrived before the reading did has arrived).
    double serverStartOf(const ServerTiming& timing) const;
    /// One more reading of when frame 0 was recorded, by the server (`serverStartOf`).
    void addServerStart(double start);
    /// Whether its time is kept from the server's readings.
    bool timed() const;
    /// When frame `index` was recorded by the server's readings; only when `timed`.
    double serverTimeOf(std::uint64_t index) const;
    /// The frame recorded at `time` by the server's readings; only when `timed`.
    double serverIndexAt(double time) const;
    /// How much later the last `serverRecentReadings` readings lie than the older ones, by their
    /// medians (seconds; 0 while there are too few, or it is not timed).
    double serverStep() const;
    /// How much later its time by the arrivals lies now than when the reading
    /// `serverRecentReadings + serverArrivalReadings` back was taken (seconds; 0 without one).
    double arrivalStep() const;
    /// Moves the older readings by `serverStep`, as if read after it: the step is followed. The
    /// next step shows only in readings taken after this. Of a stream that counts its losses,
    /// `counted` seconds of it (at most the step) are counted as lost instead, and its time
    /// follows the rest only.
    void takeServerStep(double counted = 0);
    /// How far the last reading moved the time by the readings when it took it afresh (a break:
    /// seconds, later positive); 0 when it did not.
    double serverBreak() const { return serverBreak_; }
    /// How far the last `serverBreakReadings` readings all lie from the time by the readings, by
    /// the nearest of them (seconds, later positive); 0 while any lies within `beyond` of it, or
    /// they lie on both sides, or it is not timed.
    double serverMove(double beyond) const;
    /// Takes its time afresh from the last `serverBreakReadings` readings, as a break does: where
    /// another stream's readings broke and this one's moved the same way by less, both move at
    /// the same reading.
    void takeServerBreak();
    /// When frame 0 was recorded by its last reading (seconds); none before the first.
    std::optional<double> latestServerStart() const;
    /// Of a stream that counts its losses, after a round of readings taken in by it and by the
    /// other streams (`othersLatest`: their `latestServerStart`): how far its readings moved later
    /// than the latest of theirs since they last held still, once the last `promptReadings`
    /// rounds agree on it; that much (`promptLossSeconds` or more) is counted as lost, in the
    /// frames before the first reading that showed it, and returned (seconds; 0 otherwise).
    /// Stretches lost a few seconds apart, too close for the rounds to agree on each, are counted
    /// together. A loss counted elsewhere (a step taken, a break) is taken off what it watches;
    /// other streams come or gone start the watch afresh.
    double countLossAgainst(const std::vector<double>& othersLatest);

private:
    struct Sample {
        double arrival;
        double start;  // arrival − frames / rate: when frame 0 would have been recorded
    };

    double start() const { return window_.start(); }
    void addArrival(std::size_t frames, double arrival);

    int sampleRate_;
    bool countsLosses_;
    std::uint64_t frames_ = 0;  // lost ones counted included
    std::uint64_t lost_ = 0;    // counted as lost since `takeLost`
    /// The earliest start over the last `window` seconds: its candidates, earliest first (a later
    /// sample with an earlier start makes every earlier one with a later start useless).
    struct Window {
        double seconds;
        std::deque<Sample> samples;
        void add(const Sample& sample);
        double start() const { return samples.front().start; }
        /// The samples that arrived from `arrival` on lie `shift` earlier.
        void shiftFrom(double arrival, double shift);
    };

    Window window_{windowSeconds, {}};
    Window recent_{recentWindowSeconds, {}};
    double firstArrival_ = 0;  // since it was made or taken afresh
    double lastArrival_ = 0;
    std::optional<double> lateSince_;  // arrival from which on every sample was late
    double lateStart_ = 0;             // the earliest start among those
    std::uint64_t lateFrame_ = 0;      // the first frame that came late
    struct ServerReading {
        double start;         // when frame 0 was recorded, by the server
        double arrivalStart;  // the same by the arrivals then; NaN while not known
        std::uint64_t number;  // of the readings taken in since it was made
        double arrival;        // the last arrival when it was taken
    };
    /// Its last reading against the latest of the other streams' in the same round.
    struct RelativeReading {
        double beyond;
        std::uint64_t number;
    };
    /// Counts `seconds` lost before the reading `number`: that one and those after, and the
    /// arrivals from its time on, lie as much earlier; its time by the readings stays.
    void countLostBefore(double seconds, std::uint64_t number);
    std::deque<ServerReading> serverStarts_;  // the last readings, oldest first
    std::optional<double> serverStart_;  // when frame 0 was recorded by them
    double lastServerReading_ = 0;     // the last arrival when the last one came
    std::size_t stepTakenWithin_ = 0;  // readings still to come before a step shows again
    double serverBreak_ = 0;           // how far the last reading's break moved the time
    std::uint64_t readingsTaken_ = 0;
    std::uint64_t countedFrames_ = 0;  // lost ones counted, in all
    // The watch of its readings against the other streams' (`countLossAgainst`).
    std::deque<RelativeReading> relative_;
    std::optional<double> relativeLevel_;  // where they held still last
    std::uint64_t relativeCountedSeen_ = 0;
    std::size_t relativeOthers_ = 0;
};

}  // namespace kavrel
