/*
 * Checks how speaker names are fetched for a recording, against a scripted API and a clock the
 * tests control. The service turns the recording id into a meeting id, asks for the mapping if the
 * call is on demand, and then reads the meeting's row until there are names, a closing status, a
 * timeout, an abort or a lost session. The meeting id, the mark that a request was sent and the
 * abort flag outlive a call, and two reset methods clear different parts of them. Call counters on
 * the API show which steps were taken.
 */
#include "KavrelCore/Recording/SpeakerMappingService.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace kavrel;
using Outcome = SpeakerMappingService::Outcome;

namespace {

// An arbitrary instant; the tests look at the time passed since then.
const Date speakerMappingServiceStart = Date{} + std::chrono::seconds(1'700'000'000);

/// A recording API whose meeting answers a test scripts; the rows repeat the last one.
class ScriptedRecordingAPI final : public RecordingAPI {
public:
    std::expected<InitRecordingResponse, InitRecordingFailure> initRecording(const InitRecordingRequest&) override {
        // The poll does not use the recording calls. They are there because the interface demands
        // them, with fixed answers.
        return std::unexpected(InitRecordingError::network());
    }
    ChunkReconciliation listRecordingChunks(const std::string&) override { return {}; }
    std::expected<void, APIError> finalizeRecording(const FinalizePayload&) override { return {}; }
    std::expected<void, APIError> diagnosticSync(const std::string&, const std::string&,
                                                 const DiagnosticsPayload&) override {
        return {};
    }
    std::expected<std::optional<std::string>, APIError> resolveMeetingId(const std::string&) override {
        // A poll may run in a task on another thread, so the scripted answers and counters are
        // used under the lock. The tests set them without it, which holds as long as no poll is
        // running at that moment.
        std::lock_guard guard(lock);
        ++resolveCalls;
        return meetingId;
    }
    std::expected<EarlyMappingDispatch, APIError> triggerEarlySpeakerMapping(const std::string&) override {
        std::lock_guard guard(lock);
        ++dispatchCalls;
        return dispatch;
    }
    std::expected<MeetingMappingRow, APIError> fetchMeetingMapping(const std::string&) override {
        std::lock_guard guard(lock);
        ++rowCalls;
        // Takes rows off the front until one is left, and that one answers every later read. The
        // deque must therefore not be empty, as front() would have nothing to return.
        if (rows.size() > 1) {
            auto row = rows.front();
            rows.pop_front();
            return row;
        }
        return rows.front();
    }

    std::mutex lock;
    std::expected<std::optional<std::string>, APIError> meetingId = std::optional<std::string>("m-1");
    // By default a request is accepted and the single row has no names, so an unscripted poll runs
    // until its deadline.
    std::expected<EarlyMappingDispatch, APIError> dispatch = EarlyMappingDispatch{"dispatched", std::nullopt};
    std::deque<std::expected<MeetingMappingRow, APIError>> rows{MeetingMappingRow{}};
    int resolveCalls = 0;
    int dispatchCalls = 0;
    int rowCalls = 0;
};

class SpeakerMappingServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedRecordingAPI> api = std::make_shared<ScriptedRecordingAPI>();
    // In this mode a sleep moves the clock forward instead of blocking, so a poll of many seconds
    // ends at once. It is declared before the service because members are built in order of
    // declaration.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(speakerMappingServiceStart, ManualClock::SleepMode::advancesTime);
    SpeakerMappingService service{api, clock};
};

}  // namespace

TEST_F(SpeakerMappingServiceTest, ALongPollWithoutNamesTimesOutAfterSixReads) {
    EXPECT_EQ(service.pollLongRecordingMapping("rec-1"), Outcome::none("timeout"));
    EXPECT_EQ(api->rowCalls, 6);
    // Six reads over 12 seconds fit a pause of 2 seconds after each: reads at 0, 2, 4, 6, 8 and
    // 10, and the timeout at 12.
    EXPECT_EQ(secondsBetween(speakerMappingServiceStart, clock->now()), 12);
}

TEST_F(SpeakerMappingServiceTest, AnOnDemandPollReadsElevenTimes) {
    EXPECT_EQ(service.runOnDemandMapping("rec-1"), Outcome::none("timeout"));
    EXPECT_EQ(api->rowCalls, 11);
    EXPECT_EQ(api->dispatchCalls, 1);
}

TEST_F(SpeakerMappingServiceTest, RowsEndThePollByWhatTheySay) {
    struct Case {
        std::deque<std::expected<MeetingMappingRow, APIError>> rows;
        Outcome expected;
        int reads;
    };
    // Names end the poll whatever the status, and are passed on untrimmed. Without names "failed"
    // ends it at the first read, while "done" and "skipped" end it at the third. A network error
    // counts as a read but does not stop the poll, so names in a later row are still found.
    const std::vector<Case> cases = {
        {{MeetingMappingRow{{"Anna", " Bram"}, "pending"}}, Outcome::withNames({"Anna", " Bram"}), 1},
        {{MeetingMappingRow{{"Anna"}, "failed"}}, Outcome::withNames({"Anna"}), 1},
        {{MeetingMappingRow{{}, "failed"}}, Outcome::none("failed"), 1},
        {{MeetingMappingRow{{}, "done"}}, Outcome::none("done"), 3},
        {{MeetingMappingRow{{}, "skipped"}}, Outcome::none("skipped"), 3},
        {{std::unexpected(APIError::network("down")), MeetingMappingRow{{}, "done"}, MeetingMappingRow{{"Cees"}, "done"}},
         Outcome::withNames({"Cees"}), 3},
    };
    for (const auto& c : cases) {
        // Each case gets its own API and service, so the read count starts at zero and nothing is
        // remembered from the case before.
        auto scripted = std::make_shared<ScriptedRecordingAPI>();
        scripted->rows = c.rows;
        SpeakerMappingService fresh(scripted, clock);
        EXPECT_EQ(fresh.pollLongRecordingMapping("rec-1"), c.expected);
        EXPECT_EQ(scripted->rowCalls, c.reads);
    }
}

TEST_F(SpeakerMappingServiceTest, TheOnDemandRequestIsSentOncePerRecording) {
    api->dispatch = std::unexpected(APIError::timeout());
    // After a timeout the request may have arrived all the same, so it counts as sent. The second
    // call is refused without reaching the API.
    EXPECT_EQ(service.runOnDemandMapping("rec-1"), Outcome::none("dispatch_failed"));
    api->dispatch = EarlyMappingDispatch{"dispatched", std::nullopt};
    EXPECT_EQ(service.runOnDemandMapping("rec-1"), Outcome::none("already_posted"));
    EXPECT_EQ(api->dispatchCalls, 1);

    service.abort();
    // Lifts the abort, or the next call would answer aborted, but keeps the mark that the request
    // was sent. That mark goes with resetForNewRecording.
    service.resetForNewStopFlow();
    EXPECT_EQ(service.runOnDemandMapping("rec-1"), Outcome::none("already_posted"));
    service.resetForNewRecording();
    api->rows = {MeetingMappingRow{{"Anna"}, std::nullopt}};
    EXPECT_EQ(service.runOnDemandMapping("rec-1"), Outcome::withNames({"Anna"}));
    EXPECT_EQ(api->dispatchCalls, 2);
}

TEST_F(SpeakerMappingServiceTest, ADeclinedRequestSaysWhy) {
    struct Case {
        EarlyMappingDispatch dispatch;
        std::optional<Outcome> expected;  // nothing: it polls
    };
    // "already_done" goes on to poll, as the names may already be there. Otherwise the second
    // member is the answer if present, then the first, and with neither the answer is "rejected".
    const std::vector<Case> cases = {
        {{"queued", "already_done"}, std::nullopt},
        {{"queued", std::nullopt}, Outcome::none("queued")},
        {{std::nullopt, "no_audio"}, Outcome::none("no_audio")},
        {{"queued", "no_audio"}, Outcome::none("no_audio")},
        {{std::nullopt, std::nullopt}, Outcome::none("rejected")},
    };
    for (const auto& c : cases) {
        // Without this the second case would be refused as already posted.
        service.resetForNewRecording();
        api->dispatch = c.dispatch;
        api->rows = {MeetingMappingRow{{"Anna"}, std::nullopt}};
        // A case with no expected outcome must reach the poll, which finds Anna in the scripted
        // row.
        EXPECT_EQ(service.runOnDemandMapping("rec-1"), c.expected.value_or(Outcome::withNames({"Anna"})));
    }
}

TEST_F(SpeakerMappingServiceTest, TheMeetingIdIsCachedOnceFound) {
    // A successful answer without an id. Neither this nor the error below is remembered, so a
    // later call asks again.
    api->meetingId = std::optional<std::string>{};
    EXPECT_EQ(service.pollLongRecordingMapping("rec-1"), Outcome::none("meeting_not_found"));
    api->meetingId = std::unexpected(APIError::http(500, std::nullopt, std::nullopt));
    EXPECT_EQ(service.runOnDemandMapping("rec-1"), Outcome::none("meeting_not_found"));
    EXPECT_EQ(api->dispatchCalls, 0);
    api->meetingId = std::optional<std::string>("m-1");
    EXPECT_EQ(service.resolveMeetingId("rec-1"), "m-1");
    api->meetingId = std::optional<std::string>("m-2");
    EXPECT_EQ(service.resolveMeetingId("rec-1"), "m-1");
    // The empty answer, the error and "m-1" make three calls; the lookup after "m-2" was scripted
    // came from the cache.
    EXPECT_EQ(api->resolveCalls, 3);
    service.resetForNewRecording();
    EXPECT_EQ(service.resolveMeetingId("rec-1"), "m-2");
}

TEST_F(SpeakerMappingServiceTest, AbortEndsARunningPollAndCancellationToo) {
    // An abort before the call holds too: both kinds of poll end without reading a row, until
    // resetForNewStopFlow lifts it.
    service.abort();
    EXPECT_EQ(service.runOnDemandMapping("rec-1"), Outcome::aborted());
    EXPECT_EQ(service.pollLongRecordingMapping("rec-1"), Outcome::aborted());
    EXPECT_EQ(api->rowCalls, 0);
    service.resetForNewStopFlow();

    // A poll in a task that is cancelled while it sleeps.
    auto waiting = std::make_shared<ManualClock>(speakerMappingServiceStart);
    SpeakerMappingService slow(api, waiting);
    std::optional<Outcome> outcome;
    Task task([&] { outcome = slow.pollLongRecordingMapping("rec-1"); });
    // Makes sure the poll has reached its sleep, so that the cancellation hits the sleep and not
    // the moment before it.
    ASSERT_TRUE(waiting->waitForSleepers(1));
    task.cancelAndJoin();
    // The task writes the outcome, so it may be read only after the join.
    EXPECT_EQ(outcome, Outcome::aborted());

    // An abort from another thread is seen at the next pass.
    Task second([&] { outcome = slow.pollLongRecordingMapping("rec-1"); });
    ASSERT_TRUE(waiting->waitForSleepers(1));
    slow.abort();
    // The abort alone does not end the sleep. Moving the clock by the 2 seconds of one pause does,
    // and the poll then sees the flag.
    waiting->advance(2);
    second.join();
    EXPECT_EQ(outcome, Outcome::aborted());
}

TEST_F(SpeakerMappingServiceTest, WithTheSessionOverTheLookupSaysSoAtOnce) {
    // Wherever the missing token stops it: finding the meeting, asking for the mapping, or
    // reading the row, which would otherwise be read until the deadline.
    api->meetingId = std::unexpected(APIError::unauthenticated());
    EXPECT_EQ(service.pollLongRecordingMapping("rec-1"), Outcome::none("sign_in_required"));

    api->meetingId = std::optional<std::string>("m-1");
    api->dispatch = std::unexpected(APIError::unauthenticated());
    EXPECT_EQ(service.runOnDemandMapping("rec-1"), Outcome::none("sign_in_required"));
    // Nothing went out, so once a session is back the request is made, not refused as sent.
    api->dispatch = EarlyMappingDispatch{"dispatched", std::nullopt};
    api->rows = {MeetingMappingRow{{"Bob"}, std::nullopt}};
    EXPECT_EQ(service.runOnDemandMapping("rec-1"), Outcome::withNames({"Bob"}));
    EXPECT_EQ(api->dispatchCalls, 2);
    // Earlier polls in this test have read rows, so the counter starts over for the check below.
    api->rowCalls = 0;

    api->rows = {std::unexpected(APIError::unauthenticated())};
    const Date start = clock->now();
    EXPECT_EQ(service.pollLongRecordingMapping("rec-1"), Outcome::none("sign_in_required"));
    EXPECT_EQ(api->rowCalls, 1);
    // The clock has not moved, so the poll ended at its first read without a sleep. The scripted
    // row would have repeated the error until the deadline.
    EXPECT_EQ(clock->now(), start);
}
