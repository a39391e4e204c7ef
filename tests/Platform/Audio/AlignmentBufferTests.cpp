// The alignment of one stream (the computer's sound) with the stream that paces the capture (the
// microphone), simulated on two devices with clocks of their own: every frame of the aligned
// stream carries a steady tone and its own number, so the output shows, for each of the pacer's
// frames, which frame came with it, when that one was recorded, and whether the tone stayed
// whole.
#include "Platform/Audio/AlignmentBuffer.hpp"
#include "Platform/Audio/CaptureTimeLine.hpp"
#include "Platform/Audio/StreamClock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

using namespace kavrel;

namespace {

constexpr int simulatedRate = 48000;
constexpr double pacerWaitSeconds = 1.0;  // how long the pacer waits for the other stream
constexpr double settleSeconds = StreamClock::windowSeconds + 2;

/// One device of the simulation.
struct SimulatedDevice {
    double drift = 0;            // its clock runs at rate × (1 + drift)
    std::size_t piece = 960;     // frames it hands over at once
    double latency = 0.005;      // from recording a piece's last frame to its arrival
    double stopsAt = -1;         // it records nothing from here on ...
    double stopsFor = 0;         // ... for so long, then goes on
    double heldAt = -1;          // the server holds its pieces back from here on ...
    double heldFor = 0;          // ... for so long, then hands them all over
    double slowerAt = -1;        // its pieces arrive later from here on ...
    double slowerBy = 0;         // ... by this much

    std::size_t quantum = 1;     // the server counts its frames in pieces this long
    double readingOff = 0;       // every `oddEvery`th reading of the server's timing is off by this
    int oddEvery = 0;

    /// When its frame `index` (between two, after a resampler) was recorded.
    double timeOf(double index) const {
        const double time = index / (simulatedRate * (1 + drift));
        return stopsAt >= 0 && time >= stopsAt ? time + stopsFor : time;
    }
    /// How many frames it recorded by `time`.
    double framesBy(double time) const {
        if (stopsAt >= 0 && time >= stopsAt) {
            time = std::max(stopsAt, time - stopsFor);
        }
        return std::floor(time * simulatedRate * (1 + drift));
    }
};

struct AlignmentRow {
    const char* what;
    double seconds;
    SimulatedDevice pacer;
    SimulatedDevice aligned;
    double readEvery = 0;  // both streams read together this often (0: each piece as it comes)
    double jitter = 0;     // each arrival later by up to this much, at random
    double maxShift;       // the most the two move apart from where they settled, in seconds
    double maxOffset;      // the most they are apart at all
    double maxSilence;     // seconds of the aligned stream handed out as silence once settled
    /// The server tells both streams' timing this often (0: never), both at once; unusable: its
    /// answers come without a time of its own.
    double serverEvery = 0;
    bool serverUnusable = false;
};

/// Pseudo-random lateness, the same for every run.
struct SimulatedJitter {
    std::uint32_t state = 2463534242u;
    double next(double most) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return most * static_cast<double>(state % 10000) / 10000.0;
    }
};

struct AlignmentOutcome {
    double maxShift = 0;
    double maxOffset = 0;
    double silence = 0;
    /// The tone's largest second difference once settled: a frame left out or given twice
    /// steps the tone, and shows here far above what the tone itself reaches.
    double maxBend = 0;
    /// Frames once settled that are not the recorded ones as they are.
    std::uint64_t touchedFrames = 0;
    /// The tone's strongest sideband (48 and 96 Hz off) against the tone, in dB, over quarter
    /// seconds once settled.
    double worstSideband = -200;
    /// Where the two ended against where they settled.
    double finalShift = 0;
    AlignmentBuffer::Counts counts;
    AlignmentBuffer::Counts settledCounts;  // as they were once settled
};

constexpr double toneHertz = 1000;
constexpr float toneAmplitude = 0.5f;
constexpr std::uint64_t lowFrames = 1u << 20;

float toneAt(std::uint64_t index) {
    return toneAmplitude * static_cast<float>(std::sin(2 * M_PI * toneHertz * static_cast<double>(index) / simulatedRate));
}

/// The power of `samples` at `hertz` (Hann window).
double powerAt(const std::vector<float>& samples, double hertz) {
    const double step = 2 * M_PI * hertz / simulatedRate;
    const double coefficient = 2 * std::cos(step);
    double previous = 0;
    double beforePrevious = 0;
    const auto count = static_cast<double>(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / count);
        const double next = window * samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = next;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

/// The strongest of the tone's sidebands against the tone itself, in dB.
double sidebandDecibels(const std::vector<float>& second) {
    double tone = 0;
    for (double hertz = toneHertz - 1.5; hertz <= toneHertz + 1.5; hertz += 0.5) {
        tone = std::max(tone, powerAt(second, hertz));
    }
    double sideband = 0;
    for (const double away : {-96.0, -48.0, 48.0, 96.0}) {
        sideband = std::max(sideband, powerAt(second, toneHertz + away));
    }
    return 10 * std::log10(std::max(sideband, 1e-30) / std::max(tone, 1e-30));
}

AlignmentOutcome simulate(const AlignmentRow& row) {
    AlignmentBuffer buffer(3, simulatedRate, 4.0);
    StreamClock pacer(simulatedRate);
    SimulatedJitter jitter;
    std::uint64_t alignedSent = 0;
    std::uint64_t pacerArrived = 0;
    std::uint64_t pacerNext = 0;
    // When the piece ending at `end` arrives: never before the one before it.
    const auto arrival = [&](const SimulatedDevice& device, std::uint64_t end, double previous) {
        double at = device.timeOf(static_cast<double>(end)) + device.latency + jitter.next(row.jitter);
        if (device.slowerAt >= 0 && at >= device.slowerAt) {
            at += device.slowerBy;
        }
        if (device.heldAt >= 0 && at >= device.heldAt && at < device.heldAt + device.heldFor) {
            at = device.heldAt + device.heldFor;
        }
        at = std::max(at, previous);
        return row.readEvery > 0 ? std::ceil(at / row.readEvery) * row.readEvery : at;
    };
    // The server's reading of a device's timing at `time`: the frame it recorded last, and when.
    int readings = 0;
    const auto reading = [&](const SimulatedDevice& device, double time, std::uint64_t arrived) {
        const double quanta = std::floor(device.framesBy(time) / static_cast<double>(device.quantum));
        const double written = quanta * static_cast<double>(device.quantum);
        const bool odd = device.oddEvery > 0 && readings % device.oddEvery == device.oddEvery - 1;
        return ServerTiming{device.timeOf(written) + (odd ? device.readingOff : 0),
                            static_cast<std::int64_t>(written) - static_cast<std::int64_t>(arrived)};
    };
    double nextReading = row.serverEvery > 0 ? row.serverEvery : row.seconds;
    double nextAligned = arrival(row.aligned, row.aligned.piece, 0);
    double nextPacer = arrival(row.pacer, row.pacer.piece, 0);
    AlignmentOutcome outcome;
    std::optional<double> settled;
    std::vector<float> out;
    std::vector<float> second;  // a stretch of the tone
    float beforeLast = 0;
    float last = 0;
    std::uint64_t soundRun = 0;  // frames in a row with sound, up to this one
    // From one arrival to the next.
    for (double now = 0; now < row.seconds; now = std::min({nextAligned, nextPacer, nextReading})) {
        while (nextAligned <= now) {
            // Channel 0 carries the tone, 1 and 2 the frame's number (1 up): silence is all 0.
            std::vector<float> piece;
            for (std::size_t i = 0; i < row.aligned.piece; ++i) {
                const std::uint64_t index = alignedSent + i;
                piece.push_back(toneAt(index));
                piece.push_back(static_cast<float>(index % lowFrames + 1));
                piece.push_back(static_cast<float>(index / lowFrames + 1));
            }
            buffer.push(piece.data(), row.aligned.piece, nextAligned);
            alignedSent += row.aligned.piece;
            nextAligned = arrival(row.aligned, alignedSent + row.aligned.piece, nextAligned);
        }
        while (nextPacer <= now) {
            pacer.arrived(row.pacer.piece, nextPacer);
            pacerArrived += row.pacer.piece;
            nextPacer = arrival(row.pacer, pacerArrived + row.pacer.piece, nextPacer);
        }
        if (nextReading <= now) {
            // Both asked at once, and taken in together once both answered.
            if (!row.serverUnusable && pacer.known() && buffer.clock().known()) {
                const double pacerStart = pacer.serverStartOf(reading(row.pacer, nextReading, pacerArrived));
                const double alignedStart =
                    buffer.clock().serverStartOf(reading(row.aligned, nextReading, alignedSent));
                pacer.addServerStart(pacerStart);
                buffer.clock().addServerStart(alignedStart);
                CaptureTimeLine::followSteps({&pacer, &buffer.clock()});
            }
            ++readings;
            nextReading += row.serverEvery;
        }
        const auto pending = static_cast<std::size_t>(pacerArrived - pacerNext);
        std::size_t ready = buffer.readyFor(pacer, pacerNext, pending);
        if (pending - ready > static_cast<std::size_t>(pacerWaitSeconds * simulatedRate)) {
            ready = pending - static_cast<std::size_t>(pacerWaitSeconds * simulatedRate);
        }
        if (ready == 0) {
            continue;
        }
        out.assign(3 * ready, 0.0f);
        buffer.pullAdding(out.data(), ready, pacer, pacerNext);
        bool silentBefore = true;
        for (std::size_t i = 0; i < ready; ++i) {
            const float* frame = out.data() + 3 * i;
            const bool silent = frame[2] == 0.0f;
            const double pacerTime = row.pacer.timeOf(static_cast<double>(pacerNext + i));
            const bool counted = pacerTime >= settleSeconds;
            if (!counted) {
                outcome.settledCounts = buffer.counts();
            }
            // The tone, all through.
            soundRun = silent ? 0 : soundRun + 1;
            if (counted && soundRun >= 3) {
                outcome.maxBend = std::max(outcome.maxBend, static_cast<double>(std::abs(frame[0] - 2 * last + beforeLast)));
            }
            beforeLast = last;
            last = frame[0];
            // A quarter of a second in every five, whole: enough to hear a step every 20 ms.
            if (counted && std::fmod(pacerTime, 5.0) < 0.3) {
                second.push_back(frame[0]);
                if (second.size() == simulatedRate / 4) {
                    outcome.worstSideband = std::max(outcome.worstSideband, sidebandDecibels(second));
                    second.clear();
                }
            } else {
                second.clear();
            }
            // Every frame counts for silence; where the sound is, one in 64 is looked at closely.
            const bool look = silent || silentBefore || i % 64 == 0;
            silentBefore = silent;
            if (!look || !counted) {
                continue;
            }
            if (silent) {
                outcome.silence += 1.0 / simulatedRate;
                continue;
            }
            const double low = frame[1] - 1.0;
            const double high = std::round(frame[2]) - 1.0;
            if (low < 64 || low > static_cast<double>(lowFrames) - 64 || std::abs(frame[2] - 1.0 - high) > 1e-3) {
                continue;  // the number wraps around here: a resampler's filter blurs it
            }
            const double index = high * static_cast<double>(lowFrames) + low;
            const bool asRecorded = low == std::round(low) && frame[0] == toneAt(static_cast<std::uint64_t>(index));
            outcome.touchedFrames += asRecorded ? 0 : 1;
            const double offset = row.aligned.timeOf(index) - pacerTime;
            if (!settled) {
                settled = offset;
            }
            outcome.maxShift = std::max(outcome.maxShift, std::abs(offset - *settled));
            outcome.finalShift = offset - *settled;
            outcome.maxOffset = std::max(outcome.maxOffset, std::abs(offset));
        }
        pacerNext += ready;
    }
    outcome.counts = buffer.counts();
    return outcome;
}

}  // namespace

TEST(AlignmentBuffer, KeepsTheTwoStreamsTogetherThroughDriftLatenessStallsAndBreaks) {
    const SimulatedDevice usual;
    SimulatedDevice pacer100;
    pacer100.piece = 4800;
    SimulatedDevice fast = usual;
    fast.drift = 0.0005;  // 30 ms a minute
    SimulatedDevice slow = usual;
    slow.drift = -0.0005;
    SimulatedDevice odd;
    odd.piece = 441;
    SimulatedDevice inKilo;
    inKilo.piece = 1024;
    SimulatedDevice heldShort = usual;
    heldShort.heldAt = 30;
    heldShort.heldFor = 0.4;
    SimulatedDevice heldLong = usual;
    heldLong.heldAt = 30;
    heldLong.heldFor = 1.5;
    SimulatedDevice stops = usual;
    stops.stopsAt = 30;
    stops.stopsFor = 2;
    SimulatedDevice pacerLater = pacer100;
    pacerLater.latency = 0.045;

    const AlignmentRow rows[] = {
        {"the same clock, pieces of 20 ms against 100 ms", 60, pacer100, usual, 0, 0, 0.002, 0.002, 0},
        // Followed to within the dead band for as long as it drifts: 0.2 s of drift is made up
        // many times over, and the frames counted go past 2^24, where a count kept in single
        // precision would first lose whole frames.
        {"its clock 0.05 % fast for 400 s", 400, pacer100, fast, 0, 0, 0.015, 0.015, 0},
        {"its clock 0.05 % slow for 400 s", 400, pacer100, slow, 0, 0, 0.015, 0.015, 0},
        {"the pacer asks in odd pieces", 60, odd, inKilo, 0, 0, 0.002, 0.002, 0},
        {"every arrival up to 80 ms late", 120, pacer100, fast, 0, 0.08, 0.015, 0.015, 0},
        // Read together, a stream's sound is only known to have arrived by the read: both are
        // taken as a piece of the pacer late at most, and stay where they are.
        {"both read ten times a second", 120, pacerLater, fast, 0.1, 0, 0.012, 0.105, 0},
        // The pacer waits for sound that is late; it never gives silence for it.
        {"held back 400 ms, then handed over at once", 60, pacer100, heldShort, 0, 0, 0.002, 0.002, 0},
        // Held back longer than the pacer waits: only what came later than that is silence, and
        // once it is in, the two are as they were.
        {"held back 1.5 s", 60, pacer100, heldLong, 0, 0, 0.002, 0.002, 0.52},
        // A device that stops recording and goes on: its frames number on, but their time has
        // jumped. Silence while it had nothing, and while that is found out: from arrivals alone
        // only once it lasted longer than a late reader's catching up takes.
        {"stops recording for 2 s and goes on", 60, pacer100, stops, 0, 0, 0.002, 0.002, 2 + StreamClock::breakConfirmSeconds + 0.1},
    };
    for (const AlignmentRow& row : rows) {
        SCOPED_TRACE(row.what);
        const AlignmentOutcome outcome = simulate(row);
        EXPECT_LE(outcome.maxShift, row.maxShift);
        EXPECT_LE(outcome.maxOffset, row.maxOffset);
        EXPECT_LE(outcome.silence, row.maxSilence);
        if (row.maxSilence == 0) {
            EXPECT_EQ(outcome.counts.lateFrames, 0u);
        }
    }
}

TEST(AlignmentBuffer, FollowsADriftingClockWithoutAFrameLeftOutOrGivenTwice) {
    SimulatedDevice pacer;
    pacer.piece = 4800;
    // The tone's own bend from one frame to the next: a step (a frame left out or given twice)
    // reaches up to the tone's slope, eight times more at 1 kHz.
    const double toneBend = toneAmplitude * std::pow(2 * M_PI * toneHertz / simulatedRate, 2);
    SimulatedDevice wandering;
    wandering.slowerAt = 40;  // the estimate moves by 6 ms once the window forgets the earlier arrivals
    wandering.slowerBy = 0.006;
    SimulatedDevice fast;
    fast.drift = 0.0001;  // 100 ppm, 6 ms a minute
    SimulatedDevice slow;
    slow.drift = -0.0001;
    SimulatedDevice faster;
    faster.drift = 0.0005;
    struct Row {
        const char* what;
        double seconds;
        SimulatedDevice aligned;
        double jitter;
        bool corrects;
    };
    const Row rows[] = {
        {"estimates that wander by a few milliseconds", 120, wandering, 0, false},
        {"a clock 100 ppm fast", 300, fast, 0.03, true},
        {"a clock 100 ppm slow", 300, slow, 0.03, true},
        // Five times the drift: made up several times over in two minutes.
        {"a clock 0.05 % fast", 120, faster, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const AlignmentOutcome outcome =
            simulate({row.what, row.seconds, pacer, row.aligned, 0, row.jitter, 1, 1, 1});
        EXPECT_EQ(outcome.counts.jumps, 0u);
        EXPECT_EQ(outcome.silence, 0);
        EXPECT_LE(outcome.maxOffset, 0.012);
        EXPECT_LE(outcome.maxBend, 1.05 * toneBend);
        EXPECT_LE(outcome.worstSideband, -60);
        const AlignmentBuffer::Counts& before = outcome.settledCounts;
        const std::uint64_t corrections = outcome.counts.corrections - before.corrections;
        if (!row.corrects) {
            // Untouched: every frame handed out is one recorded, as it was.
            EXPECT_EQ(corrections, 0u);
            EXPECT_EQ(outcome.touchedFrames, 0u);
            continue;
        }
        // What its clock gained or lost once settled, made up (all but the dead band at most),
        // always the same way.
        const double drifted = std::abs(row.aligned.drift) * (row.seconds - settleSeconds) * simulatedRate;
        const std::uint64_t caughtUp = outcome.counts.caughtUp - before.caughtUp;
        const std::uint64_t fellBack = outcome.counts.fellBack - before.fellBack;
        EXPECT_GE(corrections, 1u);
        EXPECT_NEAR(static_cast<double>(row.aligned.drift > 0 ? caughtUp : fellBack), drifted,
                    2 * AlignmentBuffer::deadBandSeconds * simulatedRate);
        EXPECT_EQ(row.aligned.drift > 0 ? fellBack : caughtUp, 0u);
    }
}

// Under load the pacer can ask for sound that has not come yet (silence, and the buffer reads on
// ahead of it) just as the clocks' estimates call for a correction: there is nothing yet to
// resample, and the buffer goes on from what comes next.
TEST(AlignmentBuffer, ACorrectionDueWhileItRanShortWaitsForTheSound) {
    constexpr std::size_t piece = 4800;
    AlignmentBuffer buffer(1, simulatedRate, 4.0);
    StreamClock pacer(simulatedRate);
    std::vector<float> sound(piece, 0.25f);
    std::vector<float> out(piece);
    std::uint64_t pacerIndex = 0;
    const auto pull = [&] {
        std::fill(out.begin(), out.end(), 0.0f);
        buffer.pullAdding(out.data(), piece, pacer, pacerIndex);
        pacerIndex += piece;
    };
    double now = 0;
    for (; now < settleSeconds; now += 0.1) {  // both settled, together
        pacer.arrived(piece, now + 0.105);
        buffer.push(sound.data(), piece, now + 0.105);
        pull();
    }
    // Its sound stays away for half a second while the pacer's arrives; then the pacer's
    // arrives 20 ms sooner than ever before, past the dead band: a correction is due.
    for (int i = 0; i < 5; ++i, now += 0.1) {
        pacer.arrived(piece, now + 0.105);
        pull();
    }
    pacer.arrived(piece, now + 0.085);
    pull();
    now += 0.1;
    // (Its frames now arrive later than their count says for good: once that outlasted what a
    // late reader catches up, its time is taken afresh.)
    const int pieces = 20 + static_cast<int>(std::ceil(StreamClock::breakConfirmSeconds * 10));
    for (int i = 0; i < pieces; ++i, now += 0.1) {
        buffer.push(sound.data(), piece, now + 0.105);
        pacer.arrived(piece, now + 0.105);
        pull();
    }
    // Its sound is handed out again, whole.
    EXPECT_EQ(out.front(), 0.25f);
    EXPECT_EQ(out.back(), 0.25f);
    EXPECT_GE(buffer.counts().silentFrames, 5 * piece);
}

// Where the server tells when it recorded each stream's frames, the two are placed by that: the
// time their sound reaches the reader (late under load, and late by different amounts for good)
// moves nothing, while what the server's own count shows (a stretch one stream lost, a clock that
// runs fast) is followed.
TEST(AlignmentBuffer, PlacesTheStreamsByTheServersTimingWhereItTellsIt) {
    SimulatedDevice pacer;
    pacer.piece = 4800;
    pacer.quantum = 1536;  // the two count in different pieces: 32 and 11 ms
    SimulatedDevice usual;
    usual.quantum = 512;
    SimulatedDevice readLate = usual;  // its reader takes it in later from some moment on, for good
    readLate.slowerAt = 40;
    readLate.slowerBy = 0.045;
    SimulatedDevice pacerReadLate = pacer;
    pacerReadLate.slowerAt = 40;
    pacerReadLate.slowerBy = 0.045;
    SimulatedDevice graphPaused = usual;  // the server's graph pauses: both record 300 ms later
    graphPaused.stopsAt = 30;
    graphPaused.stopsFor = 0.3;
    SimulatedDevice pacerPaused = pacer;
    pacerPaused.stopsAt = 30;
    pacerPaused.stopsFor = 0.3;
    SimulatedDevice lost = usual;  // 85 ms of it lost upstream: the server's count shows it
    lost.stopsAt = 30;
    lost.stopsFor = 0.085;
    SimulatedDevice fast = usual;
    fast.drift = 0.0001;
    SimulatedDevice odd = readLate;  // and one reading in seven 300 ms late
    odd.readingOff = 0.3;
    odd.oddEvery = 7;
    SimulatedDevice pacerOdd = pacer;
    pacerOdd.readingOff = -0.2;  // and one in 25 (one in 12 s) 200 ms early
    pacerOdd.oddEvery = 25;
    SimulatedDevice misread = usual;  // readings 50 ms off, if they were taken
    misread.readingOff = 0.05;
    misread.oddEvery = 1;
    struct Row {
        const char* what;
        double seconds;
        SimulatedDevice pacer;
        SimulatedDevice aligned;
        bool unusable;
        double maxShift;    // the most they move apart from where they settled
        double finalShift;  // ... and where they end
    };
    const Row rows[] = {
        {"the other stream read 45 ms later for good", 120, pacer, readLate, false, 0.002, 0.002},
        {"the pacer read 45 ms later for good", 120, pacerReadLate, pacer, false, 0.002, 0.002},
        {"a pause of the graph in both", 90, pacerPaused, graphPaused, false, 0.002, 0.002},
        // Made up at the correction's pace, without a jump.
        {"85 ms of the other stream lost", 150, pacer, lost, false, 0.09, AlignmentBuffer::deadBandSeconds + 0.001},
        {"its clock 100 ppm fast for 20 minutes", 1200, pacer, fast, false, 0.012, 0.012},
        {"single readings far off", 120, pacerOdd, odd, false, 0.002, 0.002},
        // Readings without a time of the server's own: the arrivals place the streams as before.
        {"no usable timing", 60, pacer, misread, true, 0.002, 0.002},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AlignmentRow simulated{row.what, row.seconds, row.pacer, row.aligned, 0, 0, 1, 1, 1};
        simulated.serverEvery = 0.5;
        simulated.serverUnusable = row.unusable;
        const AlignmentOutcome outcome = simulate(simulated);
        EXPECT_LE(outcome.maxShift, row.maxShift);
        EXPECT_LE(std::abs(outcome.finalShift), row.finalShift);
        EXPECT_EQ(outcome.counts.jumps, 0u);
        EXPECT_EQ(outcome.silence, 0);
    }
    // Without the server's timing, a reader late for good moves one stream against the other.
    AlignmentRow byArrival{"by arrivals alone", 120, pacer, readLate, 0, 0, 1, 1, 1};
    EXPECT_GT(simulate(byArrival).maxShift, 0.03);
}

// The pacer's time moves earlier by far (a step earlier of the microphone) while the buffer plays
// a little faster to catch up: it jumps back to where the pacer's time now lies. Its frames handed
// out already are never handed out again; the time between is silence.
TEST(AlignmentBuffer, AJumpBackWhileItCorrectsGivesNoFrameTwice) {
    constexpr std::size_t piece = 960;
    AlignmentBuffer buffer(1, simulatedRate, 4.0);
    StreamClock pacer(simulatedRate);
    std::vector<float> sound(piece);
    std::vector<float> out(piece);
    std::uint64_t sent = 0;
    std::uint64_t pacerIndex = 0;
    double highest = 0;  // of the numbers handed out
    std::size_t repeated = 0;
    std::size_t silent = 0;
    const auto step = [&](double now, double alignedLate, double pacerLate) {
        for (std::size_t i = 0; i < piece; ++i) {
            sound[i] = static_cast<float>(sent + i + 1);  // silence is 0
        }
        sent += piece;
        buffer.push(sound.data(), piece, now + alignedLate);
        pacer.arrived(piece, now + pacerLate);
        std::fill(out.begin(), out.end(), 0.0f);
        buffer.pullAdding(out.data(), piece, pacer, pacerIndex);
        pacerIndex += piece;
        for (const float number : out) {
            if (number == 0.0f) {
                ++silent;
                continue;
            }
            // (A frame between two, resampled, is no frame of its own.)
            repeated += number < highest - 0.5 ? 1 : 0;
            highest = std::max(highest, static_cast<double>(number));
        }
    };
    double now = 0;
    for (; now < settleSeconds; now += 0.02) {
        step(now, 0.605, 0.305);
    }
    // Its sound comes 20 ms sooner: it belongs 20 ms later than it plays, and it catches up.
    for (const double until = now + 1; now < until; now += 0.02) {
        step(now, 0.585, 0.305);
    }
    ASSERT_EQ(buffer.counts().corrections, 1u);
    const std::size_t silentBefore = silent;
    // The pacer's comes 300 ms sooner: its time lies that much earlier.
    for (const double until = now + 2; now < until; now += 0.02) {
        step(now, 0.585, 0.005);
    }
    EXPECT_EQ(buffer.counts().jumps, 1u);
    EXPECT_EQ(repeated, 0u);
    EXPECT_NEAR(static_cast<double>(silent - silentBefore) / simulatedRate, 0.3, 0.03);
}
