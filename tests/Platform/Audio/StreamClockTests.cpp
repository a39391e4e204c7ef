// A stream's time by the sound server's readings of its timing, fed with readings PipeWire's
// server gave for a microphone and an output's monitor recorded together, once a second, on a
// loaded machine: each stream's readings fall into clusters up to a quantum of the server's graph
// apart (11 and 31 ms), and 14 s in both stepped 41 ms later together (a pause of the graph).
#include "Platform/Audio/CaptureTimeLine.hpp"
#include "Platform/Audio/StreamClock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <functional>
#include <vector>

using namespace kavrel;

namespace {

constexpr int clockRate = 48000;

// When frame 0 was recorded by each reading, in milliseconds after some moment.
const std::vector<double> microphoneReadings = {
    787.6, 798.3, 787.4, 798.8, 797.3, 797.7, 786.4, 784.7, 798.2, 797.2, 787.7, 787.6, 798.5, 798.8, 843.5, 839.9,
    828.2, 828.3, 842.4, 843.1, 829.8, 829.1, 840.1, 839.7, 827.8, 827.1, 848.5, 833.3, 839.3, 844.2, 830.7, 834.1,
    839.6, 827.4, 839.3, 839.6, 845.9, 826.3, 845.0, 826.9, 846.3, 850.7, 839.9, 826.9, 835.3, 839.4, 841.8, 827.9,
    830.7, 840.0, 840.1, 836.4, 826.1, 839.4, 839.8, 827.2, 847.5, 841.0, 836.2, 839.4, 839.5, 839.3, 826.6, 829.9};
const std::vector<double> monitorReadings = {
    926.8, 958.1, 926.8, 926.1, 926.2, 957.1, 955.4, 926.3, 925.5, 958.5, 958.2, 926.6, 926.8, 972.0, 967.9, 999.0,
    999.0, 970.4, 971.7, 1000.6, 1001.7, 968.1, 967.7, 998.5, 997.8, 976.6, 1004.2, 967.3, 972.2, 1001.8, 1004.9, 967.7,
    998.1, 967.4, 967.7, 974.9, 996.9, 973.5, 997.6, 974.4, 978.7, 968.3, 997.6, 1006.0, 967.8, 970.7, 998.6, 1001.4,
    968.4, 968.2, 1007.1, 996.8, 967.8, 967.8, 997.9, 975.5, 969.1, 1006.9, 967.4, 967.5, 967.6, 997.3, 1000.6, 967.3};

}  // namespace

// The two placed by these readings stay within a few milliseconds of each other all through,
// across the step they took together and with one odd early reading of one of them.
TEST(StreamClock, TheServersReadingsOfTwoStreamsKeepThemTogetherThroughClustersAndASharedStep) {
    for (const bool oddReading : {false, true}) {
        SCOPED_TRACE(oddReading ? "with one reading 200 ms early" : "as read");
        StreamClock microphone(clockRate);
        StreamClock monitor(clockRate);
        std::vector<double> apart;
        for (std::size_t i = 0; i < microphoneReadings.size(); ++i) {
            const double now = static_cast<double>(i);
            microphone.arrived(clockRate, now);
            monitor.arrived(clockRate, now);
            const double early = oddReading && i == 40 ? 200 : 0;
            microphone.addServerStart(microphoneReadings[i] / 1000);
            monitor.addServerStart((monitorReadings[i] - early) / 1000);
            if (microphone.timed() && monitor.timed()) {
                apart.push_back(monitor.serverTimeOf(0) - microphone.serverTimeOf(0));
            }
        }
        ASSERT_GT(apart.size(), 40u);
        for (const double each : apart) {
            EXPECT_NEAR(each, apart.front(), 0.004);
        }
    }
}

namespace {

/// Two streams recorded together on one server, read as PipeWire's server reads them: its
/// timing is asked of both at once twice a second, and each reading lies late by whole quanta
/// of its graph (1024 frames) depending on where in the cycle it was taken: the microphone's
/// mostly one quantum late and on time only once in 16 rounds, the other stream's on time but
/// one quantum late in those same rounds, both with a few milliseconds of common jitter. The
/// blocks arrive every 100 ms, 5 ms after the last of their frames was recorded.
struct PairedStreams {
    struct Stream {
        double start;               // when its frame 0 was truly recorded (seconds)
        StreamClock clock;
        double rate = clockRate;    // how fast its frames truly come
        std::uint64_t sent = 0;
        std::uint64_t lost = 0;     // frames it counted as lost
    };
    // The microphone paces a time line in real time: what it alone lost it counts as frames.
    Stream microphone{0.0, StreamClock(clockRate, true)};
    Stream other{0.3, StreamClock(clockRate)};
    double lateReader = 0;  // how late the other stream's blocks arrive beyond the 5 ms
    int round = 0;

    static constexpr double quantum = 1024.0 / clockRate;

    void arrive(Stream& stream, double now, double late) {
        // Its frames as it counts them: those it counted as lost among them.
        const auto made = static_cast<std::uint64_t>(std::max((now - stream.start) * stream.rate, 0.0)) + stream.lost;
        if (made > stream.sent) {
            stream.clock.arrived(made - stream.sent, now + 0.005 + late);
            stream.sent = made;
        }
        stream.lost += stream.clock.takeLost();
        stream.sent = std::max(stream.sent, stream.clock.frames());
    }

    /// Plays from `from` to `to` seconds; `each` after every round of readings.
    void play(double from, double to, const std::function<void(double)>& each = {}) {
        for (double now = from; now < to; now += 0.1) {
            arrive(microphone, now, 0);
            arrive(other, now, lateReader);
            if (std::fmod(now + 1e-9, 0.5) > 0.05) {
                continue;
            }
            ++round;
            const bool odd = round % 16 == 0;
            const double jitter = 0.001 * static_cast<double>((round * 7) % 5);
            // When frame 0 was recorded by the reading: its frames' count against the time.
            const auto reading = [&](const Stream& stream, int late) {
                return now - static_cast<double>(stream.sent) / clockRate + late * quantum + jitter;
            };
            microphone.clock.addServerStart(reading(microphone, odd ? 0 : 1));
            other.clock.addServerStart(reading(other, odd ? 1 : 0));
            CaptureTimeLine::followSteps({&microphone.clock, &other.clock});
            const std::uint64_t lost = microphone.clock.takeLost();
            microphone.lost += lost;
            microphone.sent += lost;
            if (each) {
                each(now);
            }
        }
    }

    bool timed() const { return microphone.clock.timed() && other.clock.timed(); }
    /// How much later than the microphone's the other stream's frame 0 is placed, against the truth.
    double placedApart() const { return other.clock.serverTimeOf(0) - microphone.clock.serverTimeOf(0); }
    /// Where the microphone's frame 0 lies as it counts its frames: a stretch it counted as lost
    /// is frames of it.
    double microphoneStart() const { return microphone.start - static_cast<double>(microphone.lost) / clockRate; }
};

}  // namespace

// The two placed by the server's readings against where they truly lie: clusters of late
// readings, a reader late for a while, and a step both took move nothing between them; a
// stretch one stream lost, or stretches of different lengths both lost, are followed within a
// bounded number of readings, without overshooting; a drift of 100 ppm is followed. When the
// graph loses time under load, both streams' readings run away by more than half a second in a
// few seconds, each by its own amount: the two are taken afresh at the same reading, never one
// alone (which placed them half a second apart until the other's own break, silencing the
// computer's sound for as long at each).
TEST(StreamClock, TheServersReadingsPlaceTwoStreamsWhereTheyTrulyLie) {
    enum class Event {
        none, otherLost, microphoneLost, bothLostUnequally, pausedThenMicrophoneLost, lateReader, bothPaused, fast, slow,
        bothRanAway
    };
    struct Row {
        const char* what;
        Event event;
        // Of the placement once settled (seconds): the readings' jitter, 4 ms, may stand in a
        // step's size; well inside the alignment's dead band.
        double tolerance;
        // What the microphone counts as lost (seconds): what it lost beyond the other stream.
        // Its time stays where it was for that; what both lost moves both their times alike.
        double counted = 0;
    };
    const Row rows[] = {
        {"clustered readings only", Event::none, 0.005},
        {"the other stream lost 45 ms", Event::otherLost, 0.005},
        {"the microphone lost 43 ms", Event::microphoneLost, 0.005, 0.043},
        // As seen in one pause of the graph under load: each stream lost its own stretch.
        {"the microphone lost 43 ms and the other stream 85 ms", Event::bothLostUnequally, 0.005},
        // A second pause 50 s after one both took, in which the microphone lost a stretch more.
        {"a pause, then one in which the microphone lost 43 ms more", Event::pausedThenMicrophoneLost, 0.005, 0.043},
        {"the other stream read 300 ms late for 20 s", Event::lateReader, 0.005},
        {"both recorded 43 ms later after a pause of the graph", Event::bothPaused, 0.005},
        // The lower edge of a minute's readings trails a drift by up to 6 ms.
        {"the other stream 100 ppm fast", Event::fast, 0.008},
        {"the other stream 100 ppm slow", Event::slow, 0.008},
        {"both lost time for 4 s, the microphone 600 ms and the other stream 450 ms", Event::bothRanAway, 0.005, 0.150},
    };
    // Until the microphone's first readings on time came in, it sits on its late cluster.
    constexpr double settledAt = 30;
    constexpr double eventAt = 200;
    constexpr double settleSeconds = 30;  // 60 readings: the bound on following a lone step
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PairedStreams streams;
        if (row.event == Event::fast || row.event == Event::slow) {
            streams.other.rate = clockRate * (row.event == Event::fast ? 1.0001 : 0.9999);
        }
        const auto truth = [&](double now) {
            // Frame 0 of a stream that runs fast lies where its frames now say it does.
            return streams.other.start + (now - streams.other.start) * (1 - streams.other.rate / clockRate) -
                   streams.microphoneStart();
        };
        struct Error {
            double time;
            double error;   // placed − truth
            double placed;
        };
        std::vector<Error> errors;
        const auto look = [&](double now) {
            if (streams.timed() && now >= settledAt) {
                errors.push_back({now, streams.placedApart() - truth(now), streams.placedApart()});
            }
        };
        streams.play(0, eventAt, look);
        const double before = truth(eventAt);
        switch (row.event) {
            case Event::otherLost: streams.other.start += 0.045; break;
            case Event::microphoneLost: streams.microphone.start += 0.043; break;
            case Event::pausedThenMicrophoneLost:
                streams.microphone.start += 0.043;
                streams.other.start += 0.043;
                streams.play(eventAt, eventAt + 50, look);
                streams.microphone.start += 0.086;
                streams.other.start += 0.043;
                break;
            case Event::bothLostUnequally:
                streams.microphone.start += 0.043;
                streams.other.start += 0.085;
                break;
            case Event::lateReader: streams.lateReader = 0.3; break;
            case Event::bothPaused:
                streams.other.start += 0.043;
                streams.microphone.start += 0.043;
                break;
            case Event::bothRanAway:
                for (int part = 0; part < 8; ++part) {
                    streams.microphone.start += 0.075;
                    streams.other.start += 0.05625;
                    streams.play(eventAt + 0.5 * part, eventAt + 0.5 * (part + 1), [&](double) {});
                }
                break;
            default: break;
        }
        const bool lone =
            row.event == Event::otherLost || row.event == Event::microphoneLost || row.event == Event::bothLostUnequally ||
            row.event == Event::pausedThenMicrophoneLost;
        const double lostAt = row.event == Event::pausedThenMicrophoneLost ? eventAt + 50 : eventAt;
        const double playedOn = row.event == Event::bothRanAway ? lostAt + 4 : lostAt;
        streams.play(playedOn, lostAt + 20, look);
        streams.lateReader = 0;
        streams.play(lostAt + 20, 600, look);
        const double after = truth(599);
        ASSERT_GT(errors.size(), 1000u);
        // Within the readings' jitter, or for the long run-away a quantum of the graph besides.
        EXPECT_NEAR(static_cast<double>(streams.microphone.lost) / clockRate, row.counted,
                    row.event == Event::bothRanAway ? PairedStreams::quantum + 0.01 : 0.005);
        for (const auto& [time, error, placed] : errors) {
            if (row.event == Event::bothRanAway && time >= lostAt && time < lostAt + 3 * settleSeconds) {
                // Once its readings showed the break (three of them), each is taken afresh from
                // its last readings, some taken while it still ran away: within a quantum of the
                // graph and the jitter until those have left the minute of readings.
                if (time >= lostAt + 6) {
                    ASSERT_NEAR(error, 0, PairedStreams::quantum + 0.01) << time;
                }
                continue;
            }
            if (lone && time >= lostAt && time < lostAt + settleSeconds) {
                // On its way: between where it was and where it belongs, never beyond by more
                // than the step's size is known to (the readings' jitter on both sides of it),
                // which stays inside the alignment's dead band.
                ASSERT_GE(placed, std::min(before, after) - AlignmentBuffer::deadBandSeconds) << time;
                ASSERT_LE(placed, std::max(before, after) + AlignmentBuffer::deadBandSeconds) << time;
                continue;
            }
            ASSERT_NEAR(error, 0, row.tolerance) << time;
        }
    }
}

// A stream that counts its losses, read against another stream's readings of the same rounds
// (twice a second): a move later that only it took, and that holds still, is counted within a
// few rounds, once, in the frames before the reading that first showed it; readings scattered
// by the server's quanta, a reading or three a quantum late, and a slow drift count nothing.
TEST(StreamClock, AStretchOnlyItLostIsCountedWithinAFewRoundsOfItsReadings) {
    constexpr double quantum = 512.0 / clockRate;
    struct Row {
        const char* name;
        std::function<std::pair<double, double>(std::size_t)> readings;  // (its, the other's) at round i
        double lost;                                                      // seconds it should count
    };
    const auto late = [](std::size_t i, std::initializer_list<std::size_t> rounds) {
        return std::find(rounds.begin(), rounds.end(), i) != rounds.end() ? quantum : 0.0;
    };
    const std::vector<Row> rows = {
        {"the other paused with it, and it lost 32 ms more",
         [](std::size_t i) { return i < 60 ? std::pair(0.0, 0.5) : std::pair(0.074, 0.542); }, 0.032},
        {"it lost 11 ms alone, read a quantum late now and then",
         [&](std::size_t i) { return std::pair((i < 60 ? 0.0 : 0.011) + late(i, {20, 41, 42, 61, 90, 91, 92}), 0.5); }, 0.011},
        {"a reading a quantum late, then two, then six in a row",
         [&](std::size_t i) { return std::pair(late(i, {20, 40, 41, 70, 71, 72, 73, 74, 75}), 0.5); }, 0.0},
        {"read a quantum late and on time in turns, each for a few rounds more than a step needs",
         [](std::size_t i) { return std::pair((i / (StreamClock::promptReadings + 2)) % 2 == 1 ? quantum : 0.0, 0.5); }, 0.0},
        {"the two clocks drift apart by 100 ppm",
         [](std::size_t i) { return std::pair(0.0, 0.5 - 0.0001 * 0.5 * static_cast<double>(i)); }, 0.0},
        {"the other stepped later alone", [](std::size_t i) { return std::pair(0.0, i < 60 ? 0.5 : 0.55); }, 0.0},
        {"readings scattered by the server's quanta",
         [](std::size_t i) {
             return std::pair(microphoneReadings[i % microphoneReadings.size()] / 1000,
                              monitorReadings[i % monitorReadings.size()] / 1000);
         },
         0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StreamClock stream(clockRate, true);
        std::vector<double> beyond;  // its readings against the other's, once taken in
        double counted = 0;
        std::optional<std::size_t> countedAt;
        for (std::size_t i = 0; i < 140; ++i) {
            const auto [its, other] = row.readings(i);
            // Its frames are numbered on by every counted loss: a reading of the same moment
            // says frame 0 was recorded that much earlier.
            stream.addServerStart(its - static_cast<double>(stream.frames()) / clockRate);
            const double now = stream.countLossAgainst({other});
            if (now > 0) {
                counted += now;
                countedAt = countedAt.value_or(i);
            }
            beyond.push_back(*stream.latestServerStart() - other);
        }
        EXPECT_NEAR(counted, row.lost, 1.0 / clockRate);
        EXPECT_EQ(stream.takeLost(), static_cast<std::uint64_t>(std::llround(row.lost * clockRate)));
        if (row.lost > 0) {
            ASSERT_TRUE(countedAt);
            EXPECT_LE(*countedAt, 60 + StreamClock::promptReadings + 3);
            // From where it lost them on, its readings lie where they lay before.
            EXPECT_NEAR(beyond.back(), beyond.front(), 0.0005);
        }
    }
}
