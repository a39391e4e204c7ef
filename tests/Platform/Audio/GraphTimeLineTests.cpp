// The time line of a capture placed by the sound graph's own positions, fed by a fake graph:
// cycles of a driver delivered to a microphone stream and a tap stream, each block with the
// ticks and time of the cycle that produced it. Every frame a stream delivers carries its own
// graph place (ticks from the first cycle, plus one), so the time line shows at once whether a
// frame went to its place, went twice, or went missing.
#include "Platform/Audio/FFmpegLibraries.hpp"
#include "Platform/Audio/GraphSkips.hpp"
#include "Platform/Audio/GraphTimeLine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kavrel;

namespace {

constexpr int rate = 48000;
constexpr std::uint64_t quantum = 512;
constexpr std::uint64_t firstTicks = 1'000'000;
constexpr std::int64_t firstNow = 5'000'000'000;
constexpr int tapChannels = 2;
using Voice = GraphTimeLine::Voice;

std::int64_t cycleNow(std::uint64_t cycle) {
    return firstNow + static_cast<std::int64_t>(std::llround(static_cast<double>(cycle * quantum) * 1e9 / rate));
}

struct Delivery {
    Voice voice;
    std::uint64_t cycle;
    std::int64_t arrival;  // when the reader takes it
    // The stream's ticks stand this far from the driver's (another driver's, or the stream's
    // own count from its first cycle).
    std::int64_t ticksMoved = 0;
    std::uint64_t driverMissed = 0;  // cycles the driver missed before this one
};

/// What a voice of the time line held at each of its frames; absent: the voice came without samples.
struct Heard {
    std::vector<float> microphone;
    std::vector<float> tap;
};

/// A reader takes a stream's blocks in order: one held up takes what piled up in a burst after.
void readInOrder(std::vector<Delivery>& deliveries) {
    std::map<Voice, std::int64_t> last;
    for (Delivery& delivery : deliveries) {
        delivery.arrival = std::max(delivery.arrival, last[delivery.voice]);
        last[delivery.voice] = delivery.arrival;
    }
}

/// Plays `deliveries` in the order they arrive, handing on what is ready after each, then all.
/// With `skips`, the positions go through it first, as the capture reads them.
Heard play(GraphTimeLine& line, std::vector<Delivery> deliveries,
           const std::map<std::uint64_t, std::pair<Voice, bool>>& streamStarts = {}, GraphSkips* skips = nullptr) {
    readInOrder(deliveries);
    std::stable_sort(deliveries.begin(), deliveries.end(),
                     [](const Delivery& a, const Delivery& b) { return a.arrival < b.arrival; });
    Heard heard;
    auto handOn = [&](const GraphTimeLine::Stretch& stretch) {
        EXPECT_EQ(stretch.start, heard.microphone.size());
        for (std::size_t i = 0; i < stretch.frames; ++i) {
            heard.microphone.push_back(stretch.microphone != nullptr ? stretch.microphone[i] : -1.0f);
            EXPECT_EQ(stretch.tap[i * tapChannels], stretch.tap[i * tapChannels + 1]);
            heard.tap.push_back(stretch.tap[i * tapChannels]);
        }
    };
    std::vector<float> block;
    for (const Delivery& delivery : deliveries) {
        if (auto start = streamStarts.find(delivery.cycle);
            start != streamStarts.end() && start->second.first == delivery.voice && start->second.second) {
            line.startStream(delivery.voice);
        }
        const int channels = delivery.voice == Voice::microphone ? 1 : tapChannels;
        block.assign(quantum * static_cast<std::size_t>(channels), 0.0f);
        for (std::size_t i = 0; i < quantum; ++i) {
            const auto place = static_cast<float>(delivery.cycle * quantum + i + 1);
            for (int c = 0; c < channels; ++c) {
                block[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    delivery.voice == Voice::microphone ? place : -place;
            }
        }
        const std::uint64_t graphCycle = delivery.cycle + delivery.driverMissed;
        GraphPosition position{firstTicks + graphCycle * quantum + static_cast<std::uint64_t>(delivery.ticksMoved), rate,
                               cycleNow(graphCycle)};
        if (skips != nullptr) {
            position = skips->place(position, position.ticks + quantum);
        }
        line.deliver(delivery.voice, position, block.data(), quantum);
        line.take(delivery.arrival, false, handOn);
    }
    line.take(deliveries.empty() ? 0 : deliveries.back().arrival, true, handOn);
    return heard;
}

/// Every frame either silence or the sound of exactly its own place; the places given as silent
/// (in cycles) are silence, every other is sound.
void expectAtTheirPlaces(const std::vector<float>& heard, float sign, const std::set<std::uint64_t>& silentCycles,
                         std::uint64_t cycles, const std::string& voice) {
    ASSERT_EQ(heard.size(), cycles * quantum) << voice;
    std::uint64_t misplaced = 0;
    std::uint64_t wrongSilence = 0;
    for (std::size_t j = 0; j < heard.size(); ++j) {
        const bool silent = silentCycles.contains(j / quantum);
        const float expected = silent ? 0.0f : sign * static_cast<float>(j + 1);
        if (heard[j] != expected) {
            (heard[j] == 0.0f || expected == 0.0f ? wrongSilence : misplaced) += 1;
            if (misplaced + wrongSilence == 1) {
                ADD_FAILURE() << voice << ": frame " << j << " holds " << heard[j] << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(misplaced, 0u) << voice << ": frames not at their graph place";
    EXPECT_EQ(wrongSilence, 0u) << voice << ": frames silent that were delivered, or sound where none was";
}

std::set<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
    std::set<std::uint64_t> cycles;
    for (std::uint64_t c = from; c < to; ++c) {
        cycles.insert(c);
    }
    return cycles;
}

}  // namespace

// Each row: which cycles each stream delivered, when its reader took them, and where a stream
// of a voice ends and a new one starts. Every voice's sound lies at its graph place to the frame;
// what a stream lost is silence in that voice at its place and in no other; nothing is twice.
TEST(GraphTimeLine, EveryStreamsSoundLiesAtItsGraphPlaceWhateverTheOtherLost) {
    constexpr std::uint64_t cycles = 400;  // 4.3 s
    const std::int64_t cycleNs = cycleNow(1) - cycleNow(0);
    struct Row {
        std::string name;
        std::set<std::uint64_t> microphoneLost;  // cycles its stream did not deliver
        std::set<std::uint64_t> tapLost;
        // Reader lateness (ns) per voice and cycle range.
        std::vector<std::tuple<Voice, std::uint64_t, std::uint64_t, std::int64_t>> late;
        // Cycles at which a voice's new stream starts (a device change).
        std::map<std::uint64_t, std::pair<Voice, bool>> starts;
        // The cycle from which the tap's stream is run by another driver (its links changed).
        std::uint64_t tapDriverChangeAt = cycles;
        // Cycles whose block a stream delivers a cycle late: the graph did not run the stream in
        // that cycle and ran it twice in the next, both blocks reading the later cycle's position.
        std::map<Voice, std::set<std::uint64_t>> runLate = {};
        // Cycles whose block each stream delivers twice with nothing lost before it: the second
        // is a place delivered already.
        std::set<std::uint64_t> twice = {};
        // Cycles the driver missed before a cycle (every stream's ticks and time jump, and the
        // readers take them that much later); the positions are read through `GraphSkips`.
        std::uint64_t driverMissedBefore = cycles;
        std::uint64_t driverMissed = 0;
        // A voice's stream from a cycle on counts its ticks from its own first cycle.
        std::map<Voice, std::uint64_t> ownTicksFrom = {};
    };
    const std::vector<Row> rows = {
        {"a stretch the microphone lost", range(100, 103), {}, {}, {}},
        {"a stretch the tap lost", {}, range(200, 202), {}, {}},
        {"a cycle both lost, then one each close together",
         {150, 160, 161},
         {150, 163},
         {},
         {}},
        {"the tap's reader 0.6 s late for a second, the microphone's 1.5 s late after it",
         {},
         {},
         {{Voice::tap, 50, 150, 600'000'000}, {Voice::microphone, 200, 260, 1'500'000'000}},
         {}},
        {"a late reader while the microphone loses a stretch",
         range(80, 84),
         {},
         {{Voice::tap, 60, 120, 900'000'000}},
         {}},
        {"a new microphone stream after a device change, the first of it 6 cycles later",
         range(120, 126),
         {},
         {},
         {{126, {Voice::microphone, true}}}},
        {"a new tap stream after the output changed, read late",
         {},
         range(300, 303),
         {{Voice::tap, 303, 340, 400'000'000}},
         {{303, {Voice::tap, true}}}},
        {"the microphone's first blocks, from before the tap's first, read after it",
         {},
         range(0, 20),
         {{Voice::microphone, 0, 60, 500'000'000}},
         {}},
        {"the tap's stream moved to another driver, whose ticks stand 3 s ahead", {}, {}, {}, {}, 170},
        {"the tap's stream moved to another driver while it lost cycles", {}, range(170, 173), {}, {}, 173},
        {"the graph ran each stream late, once right after the microphone lost a stretch",
         range(60, 62),
         {},
         {},
         {},
         cycles,
         {{Voice::microphone, {62, 250}}, {Voice::tap, {62, 250}}}},
        {"the graph ran one stream late while the other ran on time",
         {},
         {},
         {{Voice::tap, 90, 130, 300'000'000}},
         {},
         cycles,
         {{Voice::microphone, {100, 300}}, {Voice::tap, {180}}}},
        {"a cycle's block delivered twice", {}, {}, {}, {}, cycles, {}, {120, 250}},
        {.name = "the driver missed 0.5 s, then a new microphone stream counts its ticks from its first cycle",
         .microphoneLost = range(200, 206),
         .tapLost = {},
         .late = {},
         .starts = {{206, {Voice::microphone, true}}},
         .tapDriverChangeAt = cycles,
         .runLate = {},
         .twice = {},
         .driverMissedBefore = 100,
         .driverMissed = 47,
         .ownTicksFrom = {{Voice::microphone, 206}}},
        {.name = "the driver missed 2.5 s, then a new tap stream read late counts its ticks from its first cycle",
         .microphoneLost = {},
         .tapLost = range(150, 153),
         .late = {{Voice::tap, 153, 200, 400'000'000}},
         .starts = {{153, {Voice::tap, true}}},
         .tapDriverChangeAt = cycles,
         .runLate = {},
         .twice = {},
         .driverMissedBefore = 60,
         .driverMissed = 235,
         .ownTicksFrom = {{Voice::tap, 153}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GraphTimeLine line({rate, 1, tapChannels}, nullptr);
        line.startStream(Voice::microphone);
        line.startStream(Voice::tap);
        std::vector<Delivery> deliveries;
        for (std::uint64_t c = 0; c < cycles; ++c) {
            for (const Voice voice : {Voice::microphone, Voice::tap}) {
                if ((voice == Voice::microphone ? row.microphoneLost : row.tapLost).contains(c)) {
                    continue;
                }
                std::int64_t arrival = cycleNow(c) + cycleNs;
                for (const auto& [lateVoice, from, to, by] : row.late) {
                    if (lateVoice == voice && c >= from && c < to) {
                        arrival += by;
                    }
                }
                std::uint64_t missed = c >= row.driverMissedBefore ? row.driverMissed : 0;
                if (const auto late = row.runLate.find(voice); late != row.runLate.end() && late->second.contains(c)) {
                    ++missed;  // the next cycle's position, taken then
                }
                arrival += cycleNow(c + missed) - cycleNow(c);
                std::int64_t ticksMoved = voice == Voice::tap && c >= row.tapDriverChangeAt ? 144'000 : 0;
                if (const auto own = row.ownTicksFrom.find(voice); own != row.ownTicksFrom.end() && c >= own->second) {
                    ticksMoved = -static_cast<std::int64_t>(firstTicks + (own->second + missed) * quantum);
                }
                deliveries.push_back({voice, c, arrival, ticksMoved, missed});
                if (row.twice.contains(c)) {
                    deliveries.push_back(deliveries.back());
                }
            }
        }
        GraphSkips skips;
        const Heard heard = play(line, deliveries, row.starts, row.driverMissed > 0 ? &skips : nullptr);
        expectAtTheirPlaces(heard.microphone, 1.0f, row.microphoneLost, cycles, "microphone");
        expectAtTheirPlaces(heard.tap, -1.0f, row.tapLost, cycles, "tap");
        EXPECT_EQ(line.counts(Voice::tap).lateFrames, 0u);
        EXPECT_EQ(line.counts(Voice::microphone).lateFrames, 0u);
    }
}

// A reader held up longer than the hold: the time line goes on without that voice (silence in
// its place), the other voice is neither held nor moved, and what the late one delivers for the
// places already handed on is left out, never put in later or twice.
TEST(GraphTimeLine, AVoiceReadLaterThanTheHoldIsSilenceInItsPlaceAndMovesNothing) {
    constexpr std::uint64_t cycles = 700;
    const std::int64_t cycleNs = cycleNow(1) - cycleNow(0);
    GraphTimeLine line({rate, 1, tapChannels}, nullptr);
    line.startStream(Voice::microphone);
    line.startStream(Voice::tap);
    std::vector<Delivery> deliveries;
    for (std::uint64_t c = 0; c < cycles; ++c) {
        deliveries.push_back({Voice::microphone, c, cycleNow(c) + cycleNs});
        const std::int64_t late = c >= 100 && c < 400 ? 3'000'000'000 : 0;
        deliveries.push_back({Voice::tap, c, cycleNow(c) + cycleNs + late});
    }
    const Heard heard = play(line, deliveries);
    expectAtTheirPlaces(heard.microphone, 1.0f, {}, cycles, "microphone");
    ASSERT_EQ(heard.tap.size(), cycles * quantum);
    std::uint64_t silent = 0;
    for (std::size_t j = 0; j < heard.tap.size(); ++j) {
        if (heard.tap[j] == 0.0f) {
            ++silent;
        } else {
            ASSERT_EQ(heard.tap[j], -static_cast<float>(j + 1)) << "tap frame " << j;
        }
    }
    EXPECT_GT(silent, 0u);
    EXPECT_EQ(line.counts(Voice::tap).lateFrames, silent);
}

// A new stream that delivers a moment its voice's old stream delivered too: the old stream's
// sound of it stays, the new one's is left out; a picked microphone whose first cycle came before
// the other voice's cycles were read is placed by the cycle's time, to the same frame.
TEST(GraphTimeLine, ANewStreamTakesItsPlaceFromTheSameClockAndNothingGoesTwice) {
    constexpr std::uint64_t cycles = 200;
    const std::int64_t cycleNs = cycleNow(1) - cycleNow(0);
    for (const bool placedByTime : {false, true}) {
        SCOPED_TRACE(placedByTime ? "the tap's cycles read later" : "the tap's cycles read first");
        GraphTimeLine line({rate, 1, tapChannels}, nullptr);
        line.startStream(Voice::microphone);
        line.startStream(Voice::tap);
        std::vector<Delivery> deliveries;
        for (std::uint64_t c = 0; c < cycles; ++c) {
            const std::int64_t tapLate = placedByTime && c >= 50 && c < 100 ? 800'000'000 : 0;
            deliveries.push_back({Voice::tap, c, cycleNow(c) + cycleNs + tapLate});
            if (c < 70) {
                deliveries.push_back({Voice::microphone, c, cycleNow(c) + cycleNs});
            }
        }
        // The new microphone's stream delivers from cycle 64 on: six cycles the old one had.
        for (std::uint64_t c = 64; c < cycles; ++c) {
            deliveries.push_back({Voice::microphone, c, cycleNow(c) + cycleNs + 300'000'000});
        }
        readInOrder(deliveries);
        std::stable_sort(deliveries.begin(), deliveries.end(),
                         [](const Delivery& a, const Delivery& b) { return a.arrival < b.arrival; });
        // The stream starts with the first delivery of cycle 64 after cycle 69 was taken.
        std::vector<Delivery> before;
        std::vector<Delivery> after;
        bool switched = false;
        for (const Delivery& delivery : deliveries) {
            if (delivery.voice == Voice::microphone && delivery.cycle == 64 && delivery.arrival > cycleNow(69) + cycleNs) {
                switched = true;
            }
            (switched ? after : before).push_back(delivery);
        }
        Heard heard;
        GraphTimeLine* target = &line;
        auto handOn = [&](const GraphTimeLine::Stretch& stretch) {
            for (std::size_t i = 0; i < stretch.frames; ++i) {
                heard.microphone.push_back(stretch.microphone[i]);
                heard.tap.push_back(stretch.tap[i * tapChannels]);
            }
        };
        std::vector<float> block;
        auto deliver = [&](const Delivery& delivery) {
            const int channels = delivery.voice == Voice::microphone ? 1 : tapChannels;
            block.assign(quantum * static_cast<std::size_t>(channels), 0.0f);
            for (std::size_t i = 0; i < quantum * static_cast<std::size_t>(channels); ++i) {
                const auto place = static_cast<float>(delivery.cycle * quantum + i / static_cast<std::size_t>(channels) + 1);
                block[i] = delivery.voice == Voice::microphone ? place : -place;
            }
            target->deliver(delivery.voice, {firstTicks + delivery.cycle * quantum, rate, cycleNow(delivery.cycle)},
                            block.data(), quantum);
            target->take(delivery.arrival, false, handOn);
        };
        for (const Delivery& delivery : before) {
            deliver(delivery);
        }
        line.startStream(Voice::microphone);
        for (const Delivery& delivery : after) {
            deliver(delivery);
        }
        line.take(after.back().arrival, true, handOn);
        expectAtTheirPlaces(heard.microphone, 1.0f, {}, cycles, "microphone");
        expectAtTheirPlaces(heard.tap, -1.0f, {}, cycles, "tap");
        EXPECT_EQ(line.counts(Voice::microphone).overlapFrames, 6 * quantum);
    }
}

// A microphone on a driver of its own, whose clock runs 100 ppm slow against the output's: its
// frames stay contiguous and are bent a frame at a time so that each lies where its cycle's time
// puts it against the output's clock, to within a frame once the first bend ran, over a minute in which the two drift
// 6 ms apart; every click it recorded is heard once, none lost, none twice.
TEST(GraphTimeLine, AStreamOfAnotherDriverStaysAtItsPlaceByTheCyclesTimesWithinAFrame) {
    const FFmpegLibraries* ffmpeg = FFmpegLibraries::shared();
    ASSERT_NE(ffmpeg, nullptr) << "FFmpeg's libraries did not load";
    constexpr double seconds = 60;
    constexpr double slow = 100e-6;
    constexpr std::uint64_t clickEvery = 4800;  // of the microphone's own frames
    GraphTimeLine line({rate, 1, tapChannels}, ffmpeg);
    line.startStream(Voice::tap);
    line.startStream(Voice::microphone);
    const double tapCycleNs = quantum * 1e9 / rate;
    const double microphoneCycleNs = tapCycleNs * (1 + slow);
    const std::int64_t microphoneStart = firstNow + 3'300'000;  // a driver started apart from the output's
    const std::uint64_t microphoneTicks = 77'000;
    std::vector<float> heard;
    auto handOn = [&](const GraphTimeLine::Stretch& stretch) {
        heard.insert(heard.end(), stretch.microphone, stretch.microphone + stretch.frames);
    };
    std::vector<float> tapBlock(quantum * tapChannels, 0.0f);
    std::vector<float> microphoneBlock(quantum, 0.0f);
    std::uint64_t tapCycle = 0;
    std::uint64_t microphoneCycle = 0;
    const auto tapNow = [&](std::uint64_t c) { return firstNow + static_cast<std::int64_t>(std::llround(c * tapCycleNs)); };
    const auto microphoneNow = [&](std::uint64_t c) {
        return microphoneStart + static_cast<std::int64_t>(std::llround(c * microphoneCycleNs));
    };
    while (tapNow(tapCycle) < firstNow + static_cast<std::int64_t>(seconds * 1e9)) {
        // Whichever driver's cycle comes next.
        if (tapNow(tapCycle) <= microphoneNow(microphoneCycle)) {
            line.deliver(Voice::tap, {firstTicks + tapCycle * quantum, rate, tapNow(tapCycle)}, tapBlock.data(), quantum);
            line.take(tapNow(tapCycle) + static_cast<std::int64_t>(tapCycleNs), false, handOn);
            ++tapCycle;
        } else {
            for (std::uint64_t i = 0; i < quantum; ++i) {
                microphoneBlock[i] = (microphoneCycle * quantum + i) % clickEvery == clickEvery / 2 ? 1.0f : 0.0f;
            }
            line.deliver(Voice::microphone, {microphoneTicks + microphoneCycle * quantum, rate, microphoneNow(microphoneCycle)},
                         microphoneBlock.data(), quantum);
            ++microphoneCycle;
        }
    }
    line.take(tapNow(tapCycle), true, handOn);
    // Where each click lies: the centre of its energy around the loudest frame.
    std::vector<double> clicks;
    for (std::size_t j = 16; j + 16 < heard.size(); ++j) {
        if (std::abs(heard[j]) > 0.3f && std::abs(heard[j]) >= std::abs(heard[j - 1]) && std::abs(heard[j]) > std::abs(heard[j + 1])) {
            double weight = 0;
            double sum = 0;
            for (std::size_t k = j - 8; k <= j + 8; ++k) {
                weight += heard[k] * heard[k];
                sum += heard[k] * heard[k] * static_cast<double>(k);
            }
            clicks.push_back(sum / weight);
        }
    }
    const std::uint64_t recorded = (microphoneCycle * quantum - clickEvery / 2 + clickEvery - 1) / clickEvery;
    ASSERT_GE(clicks.size() + 1, recorded) << "clicks lost";
    ASSERT_LE(clicks.size(), recorded) << "clicks heard twice";
    double worst = 0;
    for (std::size_t n = 0; n < clicks.size(); ++n) {
        // Its place by its cycle's time on the output's clock (the output's first cycle is frame 0).
        const double own = static_cast<double>(n * clickEvery + clickEvery / 2);
        const double time = static_cast<double>(microphoneStart) + own / quantum * microphoneCycleNs;
        const double place = (time - static_cast<double>(firstNow)) * rate / 1e9;
        if (own < 0.5 * rate) {
            continue;  // the first judgement takes a fifth of a second of its sound
        }
        worst = std::max(worst, std::abs(clicks[n] - place));
        if (std::abs(clicks[n] - place) > 1.0) {
            ADD_FAILURE() << "click " << n << " at " << own / rate << " s lies " << clicks[n] - place << " frames off";
        }
    }
    RecordProperty("worstFramesOff", std::to_string(worst));
    EXPECT_GT(line.counts(Voice::microphone).bentFrames, 250u);
    EXPECT_EQ(line.counts(Voice::tap).bentFrames, 0u);
}
