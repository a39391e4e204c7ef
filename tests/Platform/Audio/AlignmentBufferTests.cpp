// The alignment of one stream (the computer's sound) with the stream that paces the capture (the
// microphone), simulated on two devices with clocks of their own: every frame of the aligned
// stream carries its own number, so the output shows, for each of the pacer's frames, which
// frame came with it and when that one was recorded.
#include "Platform/Audio/AlignmentBuffer.hpp"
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

    /// When its frame `index` was recorded.
    double timeOf(std::uint64_t index) const {
        const double time = static_cast<double>(index) / (simulatedRate * (1 + drift));
        return stopsAt >= 0 && time >= stopsAt ? time + stopsFor : time;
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
    AlignmentBuffer::Counts counts;
};

AlignmentOutcome simulate(const AlignmentRow& row) {
    AlignmentBuffer buffer(2, simulatedRate, 4.0);
    StreamClock pacer(simulatedRate);
    SimulatedJitter jitter;
    std::uint64_t alignedSent = 0;
    std::uint64_t pacerArrived = 0;
    std::uint64_t pacerNext = 0;
    // When the piece ending at `end` arrives: never before the one before it.
    const auto arrival = [&](const SimulatedDevice& device, std::uint64_t end, double previous) {
        double at = device.timeOf(end) + device.latency + jitter.next(row.jitter);
        if (device.heldAt >= 0 && at >= device.heldAt && at < device.heldAt + device.heldFor) {
            at = device.heldAt + device.heldFor;
        }
        at = std::max(at, previous);
        return row.readEvery > 0 ? std::ceil(at / row.readEvery) * row.readEvery : at;
    };
    double nextAligned = arrival(row.aligned, row.aligned.piece, 0);
    double nextPacer = arrival(row.pacer, row.pacer.piece, 0);
    AlignmentOutcome outcome;
    std::optional<double> settled;
    std::vector<float> out;
    // From one arrival to the next.
    for (double now = 0; now < row.seconds; now = std::min(nextAligned, nextPacer)) {
        while (nextAligned <= now) {
            // Channel 0 and 1 carry the frame's number: silence is (0, 0).
            std::vector<float> piece;
            for (std::size_t i = 0; i < row.aligned.piece; ++i) {
                const std::uint64_t index = alignedSent + i;
                piece.push_back(static_cast<float>((index >> 12) + 1));
                piece.push_back(static_cast<float>(index & 4095));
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
        const auto pending = static_cast<std::size_t>(pacerArrived - pacerNext);
        std::size_t ready = buffer.readyFor(pacer, pacerNext, pending);
        if (pending - ready > static_cast<std::size_t>(pacerWaitSeconds * simulatedRate)) {
            ready = pending - static_cast<std::size_t>(pacerWaitSeconds * simulatedRate);
        }
        if (ready == 0) {
            continue;
        }
        out.assign(2 * ready, 0.0f);
        buffer.pullAdding(out.data(), ready, pacer, pacerNext);
        bool silentBefore = true;
        for (std::size_t i = 0; i < ready; ++i) {
            const bool silent = out[2 * i] == 0.0f;
            // Every frame counts for silence; where the sound is, one in 64 is looked at closely.
            const bool look = silent || silentBefore || i % 64 == 0;
            silentBefore = silent;
            if (!look) {
                continue;
            }
            const double pacerTime = row.pacer.timeOf(pacerNext + i);
            if (pacerTime < settleSeconds) {
                continue;
            }
            if (silent) {
                outcome.silence += 1.0 / simulatedRate;
                continue;
            }
            const auto index = (static_cast<std::uint64_t>(out[2 * i]) - 1) << 12 | static_cast<std::uint64_t>(out[2 * i + 1]);
            const double offset = row.aligned.timeOf(index) - pacerTime;
            if (!settled) {
                settled = offset;
            }
            outcome.maxShift = std::max(outcome.maxShift, std::abs(offset - *settled));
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
    fast.drift = 0.0005;  // 30 ms a minute, 0.6 s in twenty minutes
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
        {"its clock 0.05 % fast for twenty minutes", 1200, pacer100, fast, 0, 0, 0.012, 0.012, 0},
        {"its clock 0.05 % slow for twenty minutes", 1200, pacer100, slow, 0, 0, 0.012, 0.012, 0},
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
        // jumped. Silence while it had nothing, and a moment while that is found out.
        {"stops recording for 2 s and goes on", 60, pacer100, stops, 0, 0, 0.002, 0.002, 2.7},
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

TEST(AlignmentBuffer, FollowsADriftingClockOneFrameAtATime) {
    SimulatedDevice pacer;
    pacer.piece = 4800;
    for (const double drift : {0.0005, -0.0005}) {
        SCOPED_TRACE(drift);
        SimulatedDevice aligned;
        aligned.drift = drift;
        const AlignmentOutcome outcome = simulate({"drift", 600, pacer, aligned, 0, 0, 1, 1, 1});
        // 0.05 % of ten minutes is 14 400 frames: that many single frames left out or given
        // twice, never a jump.
        const std::uint64_t corrected = drift > 0 ? outcome.counts.skipped : outcome.counts.repeated;
        EXPECT_NEAR(static_cast<double>(corrected), 0.0005 * 600 * simulatedRate, 0.01 * simulatedRate);
        EXPECT_EQ(drift > 0 ? outcome.counts.repeated : outcome.counts.skipped, 0u);
        EXPECT_EQ(outcome.counts.jumps, 0u);
    }
}
