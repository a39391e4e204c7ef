#include "Platform/Audio/AlignmentBuffer.hpp"
#include "Platform/Audio/ChannelMix.hpp"
#include "Platform/Audio/SampleRing.hpp"
#include "Platform/Capture/AudioLevel.hpp"
#include "Platform/Capture/ChunkAccumulator.hpp"
#include "Platform/Capture/SilenceDetector.hpp"
#include "Platform/Capture/SystemAudioRing.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

using namespace kavrel;

TEST(AudioLevel, ScalesRMSByTwelveAndCapsAtOne) {
    EXPECT_DOUBLE_EQ(AudioLevel::fromRMS(0.5), 1.0);
    EXPECT_NEAR(AudioLevel::fromRMS(0.05), 0.6, 1e-12);
    EXPECT_DOUBLE_EQ(AudioLevel::rms({}), 0.0);
    const std::vector<float> square{0.5f, -0.5f, 0.5f, -0.5f};
    EXPECT_DOUBLE_EQ(AudioLevel::rms(square), 0.5);
}

TEST(SystemAudioRing, MixesWhatWaitsAndClipsTheSum) {
    SystemAudioRing ring;
    ring.append(std::vector<float>{0.7f, -0.4f, 0.1f});
    std::vector<float> microphone{0.8f, -0.9f};
    ring.mixInto(microphone);
    EXPECT_FLOAT_EQ(microphone[0], 1.0f);
    EXPECT_FLOAT_EQ(microphone[1], -1.0f);
    EXPECT_EQ(ring.size(), 1u);  // the rest waits for the next buffer

    SystemAudioRing partial;
    partial.append(std::vector<float>(300, 0.25f));
    std::vector<float> buffer(1024, 0.0f);
    partial.mixInto(buffer);
    EXPECT_FLOAT_EQ(buffer[299], 0.25f);
    EXPECT_FLOAT_EQ(buffer[300], 0.0f);
    EXPECT_EQ(partial.size(), 0u);
}

TEST(SystemAudioRing, KeepsOnlyTheNewestSamples) {
    SystemAudioRing ring;
    std::vector<float> samples(200000);
    std::iota(samples.begin(), samples.end(), 0.0f);
    ring.append(samples);
    EXPECT_EQ(ring.size(), 192000u);
    EXPECT_FLOAT_EQ(ring.front(), 8000.0f);
}

TEST(SystemAudioRing, HoldsTheSystemSoundNearTheMicrophoneWhicheverClockRunsFast) {
    // The system side delivers 1000 samples per microphone buffer of 960 (4 % fast), or 920.
    for (const std::size_t delivered : {1000u, 920u}) {
        SystemAudioRing ring;
        std::size_t mostLeft = 0;
        std::size_t gaps = 0;
        for (int step = 0; step < 10000; ++step) {
            ring.append(std::vector<float>(delivered, 0.5f));
            std::vector<float> microphone(960, 0.0f);
            ring.mixInto(microphone);
            mostLeft = std::max(mostLeft, ring.size());
            gaps += microphone.back() == 0.0f ? 1 : 0;
        }
        EXPECT_LE(mostLeft, SystemAudioRing::maxLag) << delivered;
        // Too little sound leaves a gap at the end of a buffer, never more than it lacks.
        EXPECT_EQ(gaps, delivered < 960 ? 10000u : 0u) << delivered;
    }
}

TEST(SampleRing, KeepsOrderAcrossTheWrapAndMakesRoomFromTheOldest) {
    SampleRing ring(8);
    float next = 1;
    float expected = 1;
    for (int round = 0; round < 20; ++round) {  // 3 in, 3 out: wraps again and again
        const std::vector<float> in{next, next + 1, next + 2};
        next += 3;
        ring.push(in.data(), in.size());
        std::vector<float> out(3, 0.0f);
        ASSERT_EQ(ring.takeAdding(out.data(), out.size()), 3u);
        for (const float value : out) {
            EXPECT_FLOAT_EQ(value, expected++);
        }
    }
    const std::vector<float> many{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ring.push(many.data(), 6);
    ring.push(many.data() + 6, 4);  // two more than fit: 1 and 2 go
    EXPECT_EQ(ring.size(), 8u);
    EXPECT_FLOAT_EQ(ring.front(), 3.0f);
    std::vector<float> out(10, 100.0f);
    EXPECT_EQ(ring.takeAdding(out.data(), out.size()), 8u);
    EXPECT_FLOAT_EQ(out[0], 103.0f);  // added to what was there
    EXPECT_FLOAT_EQ(out[7], 110.0f);
    EXPECT_FLOAT_EQ(out[8], 100.0f);
}

TEST(SilenceDetector, WarnsAtEveryFiveHundredthSilentBuffer) {
    SilenceDetector detector;
    for (int i = 0; i < 499; ++i) {
        EXPECT_FALSE(detector.observe(0.0, 0.0));
    }
    EXPECT_FALSE(detector.observe(0.5, 0.0));  // one loud buffer starts the count again
    EXPECT_EQ(detector.silentBufferCount(), 0);

    int warnings = 0;
    for (int i = 0; i < 1000; ++i) {
        warnings += detector.observe(0.0005, 0.009) ? 1 : 0;
    }
    EXPECT_EQ(warnings, 2);

    for (int i = 0; i < 600; ++i) {
        EXPECT_FALSE(detector.observe(0.0, 0.01));  // the computer is playing: not silent
    }
}

TEST(ChunkAccumulator, CutsWholeBuffersAtTheThresholdAndNumbersFromOne) {
    ChunkAccumulator chunks;
    EXPECT_FALSE(chunks.append(std::vector<std::uint8_t>(90000, 1)));
    auto first = chunks.append(std::vector<std::uint8_t>(9000, 2));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data.size(), 99000u);
    EXPECT_EQ(first->sequence, 1);

    auto exact = chunks.append(std::vector<std::uint8_t>(ChunkAccumulator::cutThreshold, 3));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->data.size(), ChunkAccumulator::cutThreshold);
    EXPECT_EQ(exact->sequence, 2);

    EXPECT_FALSE(chunks.takePending());  // nothing held: no chunk, no number used
    EXPECT_FALSE(chunks.append(std::vector<std::uint8_t>(1, 4)));
    auto tail = chunks.takePending();
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->data.size(), 1u);
    EXPECT_EQ(tail->sequence, 3);
    EXPECT_EQ(chunks.totalBytesEncoded(), 99000 + static_cast<std::int64_t>(ChunkAccumulator::cutThreshold) + 1);
}

TEST(AlignmentBuffer, HoldsTheDelayNearTheTargetWhateverTheDrift) {
    // Stream A delivers 960 frames per step; B asks 950 (A's clock runs fast) then 970 (slow).
    for (const std::size_t asked : {950u, 970u}) {
        AlignmentBuffer buffer(1, 2400, 9600);
        std::vector<float> out(asked);
        std::size_t maxHeld = 0;
        std::size_t silentSteps = 0;
        for (int step = 0; step < 5000; ++step) {
            buffer.push(std::vector<float>(960, 1.0f).data(), 960);
            std::fill(out.begin(), out.end(), 0.0f);
            buffer.pullAdding(out.data(), asked);
            maxHeld = std::max(maxHeld, buffer.bufferedFrames());
            silentSteps += out.back() == 0.0f ? 1 : 0;
        }
        EXPECT_LE(maxHeld, 9600u) << asked;
        // Running dry costs a refill now and then, never a steady gap.
        EXPECT_LT(silentSteps, 200u) << asked;
    }
}

TEST(AlignmentBuffer, WaitsForTheTargetAfterAClear) {
    AlignmentBuffer buffer(2, 100, 1000);
    std::vector<float> block(2 * 60, 0.5f);
    buffer.push(block.data(), 60);
    std::vector<float> out(2 * 60, 0.0f);
    buffer.pullAdding(out.data(), 60);
    EXPECT_FLOAT_EQ(out[0], 0.0f);  // below the target: silence, nothing taken
    buffer.push(block.data(), 60);
    buffer.pullAdding(out.data(), 60);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_EQ(buffer.bufferedFrames(), 60u);
    buffer.clear();
    EXPECT_EQ(buffer.bufferedFrames(), 0u);
}

// The tap's stream comes in 20 ms blocks, the microphone asks for 100 ms at a time; the tap's
// stream holds its sound back for a while and then hands it all over at once. Every sample
// carries its own number, so the output shows what was lost and how late each sample came.
TEST(AlignmentBuffer, AStallCostsOnlyTheSoundThatCameTooLateAndLeavesTheDelayWhereItWas) {
    struct Row {
        int heldMs;
        int maxSilentMs;  // the buffer holds 100 to 200 ms: only the rest of a hold is missing
    };
    for (const Row row : {Row{100, 0}, Row{250, 150}, Row{400, 300}, Row{1500, 1400}}) {
        SCOPED_TRACE(row.heldMs);
        AlignmentBuffer buffer(1, 2400, 48000);
        float next = 1;
        std::vector<float> held;
        std::vector<float> out;
        constexpr int stallTick = 200;  // 4 s in
        for (int tick = 0; tick < 600; ++tick) {
            std::vector<float> block(960);
            for (float& sample : block) sample = next++;
            if (tick >= stallTick && tick * 20 < stallTick * 20 + row.heldMs) {
                held.insert(held.end(), block.begin(), block.end());
            } else {
                for (std::size_t at = 0; at < held.size(); at += 960) buffer.push(held.data() + at, 960);
                held.clear();
                buffer.push(block.data(), block.size());
            }
            if (tick % 5 == 4) {
                out.resize(out.size() + 4800, 0.0f);
                buffer.pullAdding(out.data() + out.size() - 4800, 4800);
            }
        }
        // How far behind its own time each sample came out, before the stall and long after it.
        const auto delays = [&](std::size_t from, std::size_t to) {
            std::set<long> found;
            for (std::size_t i = from; i < to; ++i) {
                if (out[i] > 0) found.insert(static_cast<long>(i) - static_cast<long>(out[i] - 1));
            }
            return found;
        };
        const std::size_t stall = stallTick * 960;
        const auto before = delays(48000, stall);
        const auto after = delays(stall + static_cast<std::size_t>(row.heldMs) * 48 + 96000, out.size());
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(after, before);
        const auto silent = std::count(out.begin() + 48000, out.end(), 0.0f);
        EXPECT_LE(silent, row.maxSilentMs * 48);
        if (row.maxSilentMs == 0) {
            EXPECT_EQ(silent, 0);
        }
        // Apart from the one stretch of silence the samples follow each other.
        int breaks = 0;
        for (std::size_t i = 48001; i < out.size(); ++i) {
            if (out[i] > 0 && out[i - 1] > 0 && out[i] != out[i - 1] + 1) ++breaks;
            if (out[i] > 0 && out[i - 1] == 0) ++breaks;
        }
        EXPECT_LE(breaks, 1);
    }
}

TEST(ChannelMix, AveragesDownAndRepeatsUp) {
    struct Row {
        const char* what;
        std::vector<float> in;
        int inChannels;
        int outChannels;
        std::vector<float> expected;
    };
    const std::vector<Row> rows{
        {"the same tone on both sides keeps its level", {0.4f, 0.4f, -0.2f, -0.2f}, 2, 1, {0.4f, -0.2f}},
        {"one side alone comes out at half", {0.4f, 0.0f}, 2, 1, {0.2f}},
        {"six channels to two", {1, 2, 3, 4, 5, 6}, 6, 2, {3, 4}},
        {"three channels to two", {1, 2, 3}, 3, 2, {2, 2}},
        {"mono to stereo", {0.5f, -0.5f}, 1, 2, {0.5f, 0.5f, -0.5f, -0.5f}},
        {"as it is", {0.1f, 0.2f}, 2, 2, {0.1f, 0.2f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t frames = row.in.size() / static_cast<std::size_t>(row.inChannels);
        std::vector<float> out(frames * static_cast<std::size_t>(row.outChannels), 9.0f);
        mixChannels(row.in.data(), row.inChannels, out.data(), row.outChannels, frames);
        ASSERT_EQ(out.size(), row.expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], row.expected[i]) << i;
    }
}
