// Where a reader's beeps lie in real time once the sound it lost is put back.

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
        // Time added (a starved player) is where the sound truly came later: nothing to put back.
        {"time added", {beatFrames + 1000, beatFrames}, {0, 0}},
        {"a gap of two beats and a detector's window", {2 * beatFrames + onsetWindow}, {0}},
        // Closer than half a beat is no beep of the beat after: nothing a reader's loss explains.
        {"two beeps a third of a beat apart", {beatFrames / 3, beatFrames}, {0, 0}},
    };
    for (const auto& [name, intervals, putBack] : cases) {
        SCOPED_TRACE(name);
        const auto onsets = onsetsApart(intervals);
        const auto placed = realTimeOnsets(onsets);
        ASSERT_EQ(placed.size(), onsets.size());
        EXPECT_EQ(placed.front(), onsets.front());
        for (std::size_t i = 1; i < onsets.size(); ++i) {
            EXPECT_EQ(static_cast<long>(placed[i] - onsets[i]), putBack[i - 1]) << "beep " << i;
        }
    }
    EXPECT_TRUE(realTimeOnsets({}).empty());
}

}  // namespace
}  // namespace kavrel::bench
