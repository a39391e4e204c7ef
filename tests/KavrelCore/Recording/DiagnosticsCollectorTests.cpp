/*
 * Feeds the diagnostics collector notes and chunk events, then checks the payload it builds from
 * them. A manual clock makes timestamps and durations exact, as time moves only when a test
 * advances it. Noted entries reach both the log and the sink, while the line that opens a session
 * goes to the log alone. Starting a session clears log and counts; setting the recording id later
 * keeps them.
 */
#include "KavrelCore/Recording/DiagnosticsCollector.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

// Given in seconds, while payload times are in milliseconds: five seconds later reads
// 1'700'000'005'000.
const Date diagnosticsCollectorStart = Date{} + std::chrono::seconds(1'700'000'000);

class DiagnosticsCollectorTest : public ::testing::Test {
protected:
    // Must stay above `collector`, whose initializer uses it. The fixture keeps its own pointer so
    // that tests can advance the time the collector sees.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(diagnosticsCollectorStart);
    DiagnosticsCollector collector{clock, "macos", "1.2.3"};
    std::vector<std::pair<LogLevel, std::string>> sunk;

    void SetUp() override {
        collector.setSink([this](LogLevel level, const std::string& message) { sunk.emplace_back(level, message); });
    }
    // Leaving `uploaded` empty makes the payload fall back on the collector's own count of
    // uploads.
    DiagnosticsPayload plainPayload(std::vector<std::int64_t> failed = {}, std::optional<std::int64_t> uploaded = {}) {
        return collector.payload(std::nullopt, std::move(failed), uploaded, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt);
    }
};

}  // namespace

TEST_F(DiagnosticsCollectorTest, StartSessionWipesAndWritesOneEntryNotSunk) {
    collector.note(LogLevel::info, "before");
    collector.chunkReceived();
    // Moves time away from the fixture's start, so the session start checked below can only come
    // from the moment of the call.
    clock->advance(5);
    collector.startSession("rec-1");
    const auto payload = plainPayload();
    ASSERT_EQ(payload.logs.size(), 1u);
    EXPECT_EQ(payload.logs[0], (DiagnosticsLogEntry{1'700'000'005'000.0, "info", "session start platform=macos v=1.2.3"}));
    EXPECT_EQ(payload.recordingId, "rec-1");
    EXPECT_EQ(payload.sessionStart, 1'700'000'005'000.0);
    EXPECT_EQ(payload.receivedCount, 0);
    EXPECT_EQ(sunk.size(), 1u);  // only "before"
}

TEST_F(DiagnosticsCollectorTest, KeepsTheNewest400Entries) {
    collector.startSession(std::nullopt);
    // With the session's opening line this makes 401 entries, one over the limit. The oldest, the
    // opening line, is dropped, which leaves "n1" at the front.
    for (int i = 1; i <= 400; ++i) collector.note(LogLevel::debug, "n" + std::to_string(i));
    const auto payload = plainPayload();
    ASSERT_EQ(payload.logs.size(), 400u);
    EXPECT_EQ(payload.logs.front().msg, "n1");
    EXPECT_EQ(payload.logs.back().msg, "n400");
    EXPECT_EQ(payload.logs.back().level, "debug");
    EXPECT_EQ(sunk.size(), 400u);
    EXPECT_EQ(sunk.back(), std::make_pair(LogLevel::debug, std::string("n400")));
}

TEST_F(DiagnosticsCollectorTest, PayloadCountsAndCopiesItsArguments) {
    collector.startSession("rec-1");
    collector.note(LogLevel::warn, "w");
    collector.note(LogLevel::error, "e1");
    collector.note(LogLevel::error, "e2");
    collector.chunkReceived();
    collector.chunkReceived();
    collector.chunkUploaded();
    clock->advance(2.5);

    auto payload = plainPayload({4, 4});
    EXPECT_EQ(payload.uploadedCount, 1);
    // Two chunks received, one uploaded, two failed (the repeated 4 counts twice), two errors and
    // one warning; the 2.5 seconds since the session start appear as 2500 ms.
    EXPECT_EQ(payload.summary, (DiagnosticsSummary{2, 1, 2, 2, 1, 2500.0}));
    EXPECT_EQ(payload.failedChunks, (std::vector<std::int64_t>{4, 4}));

    payload = collector.payload(9, {}, 7, true, 1200.0, "CODE", "message", "relaunch_active");
    // An upload count passed in wins over the collector's own, which is still 1, and the summary
    // follows it.
    EXPECT_EQ(payload.uploadedCount, 7);
    EXPECT_EQ(payload.summary.chunksUploaded, 7);
    EXPECT_EQ(payload.lastSequence, 9);
    EXPECT_EQ(payload.isPaused, true);
    EXPECT_EQ(payload.totalPausedMs, 1200.0);
    EXPECT_EQ(payload.fatalErrorCode, "CODE");
    EXPECT_EQ(payload.fatalErrorMessage, "message");
    EXPECT_EQ(payload.recoveryMarker, "relaunch_active");
    EXPECT_EQ(payload.platform, "macos");
    // Building a payload changes nothing.
    EXPECT_EQ(plainPayload().logs.size(), 4u);
}

TEST_F(DiagnosticsCollectorTest, SetRecordingIdKeepsTheDiary) {
    collector.startSession(std::nullopt);
    collector.note(LogLevel::info, "x");
    collector.chunkReceived();
    collector.setRecordingId("rec-2");
    const auto payload = plainPayload();
    EXPECT_EQ(payload.recordingId, "rec-2");
    EXPECT_EQ(payload.logs.size(), 2u);
    EXPECT_EQ(payload.receivedCount, 1);
}

TEST_F(DiagnosticsCollectorTest, ASinkMayCallBackIntoTheCollector) {
    // Replaces the fixture's sink with one that re-enters the collector. The test finishes only if
    // `note` calls the sink without holding a non-recursive lock that `chunkReceived` also takes.
    collector.setSink([this](LogLevel, const std::string&) { collector.chunkReceived(); });
    collector.startSession(std::nullopt);
    collector.note(LogLevel::info, "x");
    // The single count comes from the note; the session's opening line does not reach the sink.
    EXPECT_EQ(plainPayload().receivedCount, 1);
}
