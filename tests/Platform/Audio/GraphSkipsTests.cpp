// The cycles a graph's driver missed, told from the positions the streams read: cycles of 512
// frames delivered to two streams in a given order, each with the ticks and time of its cycle.
#include "Platform/Audio/GraphSkips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace kavrel;

namespace skipsfixture {

constexpr std::uint32_t rate = 48000;
constexpr std::uint64_t quantum = 512;
constexpr std::uint64_t firstTicks = 1'000'000;
constexpr std::int64_t firstNow = 5'000'000'000;

std::int64_t nanoseconds(std::uint64_t ticks) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(ticks) * 1e9 / rate));
}

struct Read {
    std::uint64_t cycle;
    std::uint64_t missedBefore;          // cycles the driver missed before it, as the time line takes it
    std::uint64_t driverTicks = firstTicks;  // another driver's ticks stand elsewhere at the same time
    std::uint64_t frames = quantum;          // of the cycle
};

}  // namespace skipsfixture

TEST(GraphSkips, CyclesEveryStreamOfTheDriverJumpedOverAreLeftOutAndAStreamsOwnLossStays) {
    using namespace skipsfixture;
    struct Row {
        const char* reads;
        std::vector<Read> order;
        std::uint64_t missed;  // by the least of the drivers, in the end
    };
    constexpr std::uint64_t other = 70'000'000;
    const std::vector<Row> rows{
        {"the driver missed four cycles: both streams find the jump", {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {6, 4}, {6, 4}, {7, 4}, {7, 4}}, 4},
        {"one stream missed cycles the other had: its own loss", {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 0}, {4, 0}}, 0},
        {"a stream reads its cycles after the other read later ones", {{0, 0}, {1, 0}, {2, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0},
        {"twice, the second time with one stream reading late", {{0, 0}, {0, 0}, {3, 2}, {3, 2}, {4, 2}, {9, 6}, {4, 2}, {9, 6}}, 6},
        {"a cycle a few ticks short (a resampled stream) is no cycle missed", {{0, 0, firstTicks, quantum - 2}, {1, 0}, {2, 0}}, 0},
        {"another driver's streams keep their places when one driver misses cycles",
         {{0, 0}, {0, 0, other}, {1, 0}, {1, 0, other}, {5, 3}, {2, 0, other}, {6, 3}, {3, 0, other}},
         0},
        {"a driver started afresh is another driver", {{0, 0}, {1, 0}, {2, 0, 0}, {5, 2, 0}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reads);
        GraphSkips skips;
        for (const Read& read : row.order) {
            const std::uint64_t ticks = read.driverTicks + read.cycle * quantum;
            const std::int64_t now = firstNow + nanoseconds(read.cycle * quantum);
            const GraphPosition placed = skips.place({ticks, rate, now}, ticks + read.frames);
            EXPECT_EQ(placed.ticks, ticks - read.missedBefore * quantum) << "cycle " << read.cycle;
            EXPECT_EQ(placed.now, now - nanoseconds(read.missedBefore * quantum)) << "cycle " << read.cycle;
            EXPECT_EQ(placed.now + placed.missed, now) << "cycle " << read.cycle;
            EXPECT_EQ(placed.rate, rate);
        }
        EXPECT_EQ(skips.skippedNanoseconds(), nanoseconds(row.missed * quantum));
    }
}
