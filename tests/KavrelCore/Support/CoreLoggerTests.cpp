/*
 * Exercises a bounded, thread-safe log buffer with an optional sink. Each call stamps an entry
 * with the clock, stores it, drops the oldest one beyond capacity and then hands the entry to the
 * sink. Counts cover only what is still in the buffer, whereas the sink sees entries regardless of
 * capacity. A manual clock makes timestamps exact, except in the threading test, which looks at
 * totals only.
 */
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

// A whole second, so an entry stamped with it is unchanged by the JSON round trip at the end,
// where fractions would be lost.
const Date coreLoggerStart = Date{} + std::chrono::seconds(1'741'944'413);

}  // namespace

TEST(CoreLogger, DropsTheOldestBeyondCapacity) {
    CoreLogger logger(std::make_shared<ManualClock>(coreLoggerStart), 2000);
    // The bound is inclusive, so 2001 messages are logged, one more than fits, and only m0 is
    // dropped.
    for (int i = 0; i <= 2000; ++i) logger.info("m" + std::to_string(i));
    const auto entries = logger.allEntries();
    ASSERT_EQ(entries.size(), 2000u);
    EXPECT_EQ(entries.front().message, "m1");
    EXPECT_EQ(entries.back().message, "m2000");
}

TEST(CoreLogger, ZeroCapacityKeepsNothingButStillFeedsTheSink) {
    CoreLogger logger(std::make_shared<ManualClock>(coreLoggerStart), 0);
    std::vector<LogEntry> seen;
    logger.setSink([&](const LogEntry& entry) { seen.push_back(entry); });
    logger.debug("a");
    logger.error("b");
    EXPECT_TRUE(logger.allEntries().empty());
    // "b" was logged as an error but not kept, so it does not count.
    EXPECT_EQ(logger.counts().errors, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (LogEntry{coreLoggerStart, LogLevel::debug, "a"}));
    EXPECT_EQ(seen[1].level, LogLevel::error);
}

TEST(CoreLogger, CountsOnlyRetainedWarningsAndErrors) {
    CoreLogger logger(std::make_shared<ManualClock>(coreLoggerStart), 3);
    logger.info("i");
    logger.warn("w1");
    logger.error("e");
    EXPECT_EQ(logger.counts().errors, 1);
    EXPECT_EQ(logger.counts().warns, 1);
    // With capacity 3 the buffer goes from i, w1, e to w1, e, w2 here, and to e, w2, d after the
    // debug entry. The warning count therefore rises to 2 and falls back to 1.
    logger.warn("w2");  // pushes out the info entry
    EXPECT_EQ(logger.counts().errors, 1);
    EXPECT_EQ(logger.counts().warns, 2);
    logger.debug("d");  // pushes out w1
    EXPECT_EQ(logger.counts().warns, 1);
}

TEST(CoreLogger, StampsEntriesWithTheClockTimeWhenLogged) {
    auto clock = std::make_shared<ManualClock>(coreLoggerStart);
    CoreLogger logger(clock, 10);
    logger.info("a");  // no sink: the entry is only kept
    // The argument is in seconds, as the 1s difference expected below shows.
    clock->advance(1);
    logger.log(LogLevel::warn, "b");
    const auto entries = logger.allEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (LogEntry{coreLoggerStart, LogLevel::info, "a"}));
    EXPECT_EQ(entries[1], (LogEntry{coreLoggerStart + 1s, LogLevel::warn, "b"}));
}

TEST(CoreLogger, SinkRunsOutsideTheLockAndMayReadOrLogAgain) {
    CoreLogger logger(std::make_shared<ManualClock>(coreLoggerStart), 10);
    std::vector<std::size_t> sizes;
    // The sink calls back into the logger. With an ordinary mutex still held during the call, it
    // would deadlock here.
    logger.setSink([&](const LogEntry& entry) {
        sizes.push_back(logger.allEntries().size());
        // Reacting only to "outer" ends the recursion; the nested call for "inner" logs nothing
        // more.
        if (entry.message == "outer") logger.info("inner");
    });
    logger.info("outer");
    // The entry is stored before the sink runs, so the first call already sees 1, and the nested
    // call for "inner" sees 2.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(logger.allEntries().back().message, "inner");
}

TEST(CoreLogger, ManyThreadsLogAtOnce) {
    CoreLogger logger(std::make_shared<SystemClock>(), 100);
    // Atomic because the sink runs on whichever thread is logging, and several may be in it at
    // once.
    std::atomic<int> sunk{0};
    logger.setSink([&](const LogEntry&) { ++sunk; });
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while the threads are already running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (i % 2) logger.warn("t" + std::to_string(t)); else logger.info("x");
                if (i % 50 == 0) (void)logger.counts();
            }
        });
    }
    // Destroying a jthread joins it, so all logging is finished before the checks: 4 threads times
    // 500 messages is 2000 sink calls, while the buffer stays at its capacity of 100.
    threads.clear();
    EXPECT_EQ(sunk.load(), 2000);
    EXPECT_EQ(logger.allEntries().size(), 100u);
}

TEST(LogEntry, CodesLevelAsItsRawValueAndRejectsOthers) {
    const LogEntry entry{coreLoggerStart, LogLevel::warn, "hallo"};
    const nlohmann::json json = entry;
    EXPECT_EQ(CoreJSON::encode(json), R"({"level":"warn","message":"hallo","timestamp":"2025-03-14T09:26:53Z"})");
    EXPECT_EQ(json.get<LogEntry>(), entry);
    for (const char* level : {"debug", "info", "warn", "error"}) {
        EXPECT_EQ(toString(*logLevelFromString(level)), level);
    }
    // Level names must match exactly: a longer form, capitals, an unknown word and empty text are
    // all refused, with no fallback level.
    for (const char* bad : {"warning", "WARN", "fatal", ""}) {
        nlohmann::json other = json;
        other["level"] = bad;
        EXPECT_THROW(other.get<LogEntry>(), CoreJSON::DecodingError) << bad;
    }
}
