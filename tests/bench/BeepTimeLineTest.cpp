// Where a reader's beeps lie in real time once the sound it lost is put back, and what sound a
// voice lost.

#include "bench/BeepTimeLine.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kavrel::bench {
namespace {

/// Onsets from the intervals between them, the first at one second.
std::vector<std::size_t> onsetsApart(const std::vector<long>& intervals) {
    std::vector<std::size_t> onsets{static_cast<std::size_t>(rate)};
    for (const long apart : intervals) onsets.push_back(onsets.back() + static_cast<std::size_t>(apart));
    return onsets;
}

TEST(BeepTimeLine, RealTimeOnsetsPutBackWhatTheReaderLostBeforeEachBeep) {
    constexpr long quantum = 512;  // one period of a sound server's graph
    struct Case {
        std::string name;
        std::vector<long> intervals;
        std::vector<long> putBack;  // frames added to each beep after the first
        std::vector<Stretch> silences = {};  // where the reader's steady tone was silent
    };
    const std::vector<Case> cases{
        {"whole beats", {beatFrames, beatFrames, beatFrames}, {0, 0, 0}},
        // Below the steps' resolution of 480 frames, yet every such drop adds up.
        {"one period lost, then another", {beatFrames, beatFrames - quantum, beatFrames, beatFrames - quantum},
         {0, quantum, quantum, 2 * quantum}},
        {"a loss just short of half a beat", {beatFrames - 11000, beatFrames}, {11000, 11000}},
        // A loss that cut a beep short enough to go unheard leaves two beats less what it took.
        {"a beep cut away by a 40 ms loss", {2 * beatFrames - 1920, beatFrames}, {1920, 1920}},
        {"a beep cut away by a 10 ms loss", {2 * beatFrames - 480, beatFrames}, {480, 480}},
        {"a beep missing, nothing lost", {2 * beatFrames, beatFrames}, {0, 0}},
        // Time added (a starved player puts it in as silence, which the reader keeps) is where the
        // sound truly came later: nothing to put back.
        {"time added", {beatFrames + 1000, beatFrames}, {0, 0}, {Stretch{rate + 2000, 1000}}},
        // A reader only joins what it gets: a beep late with no silence before it came after more
        // than half a beat went missing.
        {"a beep late with no silence before it", {beatFrames + 1000, beatFrames}, {beatFrames - 1000, beatFrames - 1000}},
        {"a gap of two beats and a detector's window", {2 * beatFrames + onsetWindow}, {0}},
        // Closer than half a beat is no beep of the beat after: nothing a reader's loss explains.
        {"two beeps a third of a beat apart", {beatFrames / 3, beatFrames}, {0, 0}},
    };
    for (const auto& [name, intervals, putBack, silences] : cases) {
        SCOPED_TRACE(name);
        const auto onsets = onsetsApart(intervals);
        const auto placed = realTimeOnsets(onsets, silences);
        ASSERT_EQ(placed.size(), onsets.size());
        EXPECT_EQ(placed.front(), onsets.front());
        for (std::size_t i = 1; i < onsets.size(); ++i) {
            EXPECT_EQ(static_cast<long>(placed[i] - onsets[i]), putBack[i - 1]) << "beep " << i;
        }
    }
    EXPECT_TRUE(realTimeOnsets({}).empty());
}

// A voice's sound lost: time gone between two beeps, and silence where its sound was; a silence
// after which the next beep lies later by as much put time in and took the place of none.
TEST(BeepTimeLine, SoundLostCountsTimeGoneAndSilenceThatPutNoTimeIn) {
    const auto silent = [](std::size_t at, std::size_t ms) { return Stretch{at, ms * rate / 1000}; };
    const auto stepped = [](std::size_t at, long ms) { return std::pair<std::size_t, long>(at, ms * rate / 1000); };
    constexpr std::size_t at = 200000;               // where the silence begins
    constexpr std::size_t beatOn = at + 2000 + 1000;  // a beep soon after a silence of up to 40 ms
    struct Row {
        const char* name;
        std::vector<Stretch> silences;
        std::vector<std::pair<std::size_t, long>> steps;
        double lost;
    };
    const std::vector<Row> rows = {
        {"32 ms gone where it was lost", {}, {stepped(100000, -32)}, 0.032},
        {"32 ms of silence in the tone, the beats kept", {silent(at, 32)}, {}, 0.032},
        {"32 ms gone, and 32 ms of silence putting it back seconds later", {silent(at, 32)}, {stepped(100000, -32), stepped(beatOn, 32)}, 0.032},
        {"silence, and time added only more than a beat after it", {silent(at, 32)}, {stepped(at + 1536 + beatFrames + 1, 32)}, 0.032},
        {"40 ms of silence putting 30 ms in", {silent(at, 40)}, {stepped(beatOn, 30)}, 0.010},
        {"two silences before one beep that lies 20 ms later", {silent(at, 10), silent(at + 960, 10)}, {stepped(beatOn, 20)}, 0.0},
        {"two silences before one beep that lies 10 ms later", {silent(at, 10), silent(at + 960, 10)}, {stepped(beatOn, 10)}, 0.010},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Track track;
        track.silences = row.silences;
        track.steps = row.steps;
        EXPECT_NEAR(track.lostSeconds(), row.lost, 1e-9);
    }
}

}  // namespace
}  // namespace kavrel::bench
