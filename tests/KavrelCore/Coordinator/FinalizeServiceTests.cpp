/*
 * Checks how a finished recording is settled with the backend: waiting until the server lists the
 * uploaded chunks, sending the finalize request, and asking afterwards whether it was taken. A
 * fixture puts a FinalizeService over real HTTP clients that talk to a local test backend, so a
 * test scripts the server's answers and then reads the result, the callbacks and the recorded
 * requests. During a wait, a poll combines the server's list with a snapshot of the local uploads;
 * newly held chunks go to one callback and those still lacking to another. Service and tests share
 * one manual clock, so pauses of minutes take no real time and can be compared exactly.
 */
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Recording/FinalizeService.hpp"
#include "KavrelCore/Recording/LiveRecordingAPI.hpp"
#include "KavrelCore/Recording/LiveRecordingStatusProvider.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <nlohmann/json.hpp>

using namespace kavrel;
using namespace kavrel::test;

namespace {

// The service over the live recording API and a test backend; the clock moves by itself when
// the wait sleeps, since everything runs on the test's thread.
class FinalizeServiceTest : public ::testing::Test {
protected:
    // Members are initialised in the order they stand here: the URLs need the backend, the logger
    // needs the clock, makeAPI reads logger, and the service takes the rest. Moving logger below
    // api would let makeAPI read it before it is constructed.
    TestBackend backend;
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'740'000'000), ManualClock::SleepMode::advancesTime);
    std::shared_ptr<CoreLogger> logger = std::make_shared<CoreLogger>(clock, 100);
    std::shared_ptr<RecordingAPI> api = makeAPI(backend.baseURL());
    std::shared_ptr<RecordingStatusProviding> status = makeStatus(backend.baseURL());
    FinalizeService service{api, clock, FinalizeService::Config{}, logger, status};

    // One inner list per callback call, in call order, so the outer size also shows in how many
    // polls the service had something to hand over.
    std::vector<std::vector<std::int64_t>> acks;
    std::vector<std::vector<std::int64_t>> kicks;
    // Atomic because the test's thread sets it in the snapshot callback while the backend's
    // handler reads it on the server's thread.
    std::atomic<bool> backendHolds2{false};

    // Passing std::nullopt as the token stands for a session that is over; the default gives a
    // signed-in one. The function client and the REST client share one HTTP client and one token
    // source.
    std::shared_ptr<RecordingAPI> makeAPI(const std::string& url,
                                          std::optional<std::string> token = std::string("token")) {
        auto http = std::make_shared<CurlHTTPClient>();
        auto tokens = std::make_shared<StubAccessTokenProvider>(std::move(token));
        return std::make_shared<LiveRecordingAPI>(
            std::make_shared<SupabaseFunctionClient>(BackendConfig{url, "anon"}, http, tokens, logger),
            std::make_shared<SupabaseRestClient>(BackendConfig{url, "anon"}, http, tokens));
    }

    // Built apart from makeAPI, with its own token source, so a test can point the status
    // questions at another server or take away their session without touching the recording API.
    std::shared_ptr<RecordingStatusProviding> makeStatus(const std::string& url,
                                                         std::optional<std::string> token = std::string("token")) {
        return std::make_shared<LiveRecordingStatusProvider>(std::make_shared<SupabaseRestClient>(
            BackendConfig{url, "anon"}, std::make_shared<CurlHTTPClient>(),
            std::make_shared<StubAccessTokenProvider>(std::move(token))));
    }

    // Queues the answer for one poll. Several calls are used up in order, so a test's listing
    // lines read as the sequence of polls.
    void listing(int status, const std::string& body) {
        backend.enqueue("POST", "/functions/v1/list-recording-chunks", CannedResponse::json(status, body));
    }

    std::size_t listings() const { return backend.requests("POST", "/functions/v1/list-recording-chunks").size(); }

    // Waits with a local view that stays the same at every poll, so only the server's answers can
    // change the outcome. The snapshot's fields are, in order, the number of chunks uploaded, the
    // number still pending, the sequences not uploaded yet, and those that can no longer be sent.
    FinalizeService::WaitResult wait(std::int64_t last, FinalizeService::LocalUploadSnapshot snapshot) {
        return service.waitForServerChunks(
            "rec-1", last, [snapshot] { return snapshot; },
            [this](const std::vector<std::int64_t>& acked) { acks.push_back(acked); },
            [this](const std::vector<std::int64_t>& missing) { kicks.push_back(missing); });
    }
};

}  // namespace

// A last sequence of 0 means there is no chunk to wait for, and that is settled before the abort
// is looked at: after abort(), wait(0) still succeeds while wait(5) reports the abort. Neither of
// them sends a listing.
TEST_F(FinalizeServiceTest, NothingToWaitForAndAbortAskNoBackend) {
    service.abort();
    EXPECT_EQ(wait(0, {}), FinalizeService::WaitResult::allChunksOnServer());
    EXPECT_EQ(wait(5, {}), FinalizeService::WaitResult::aborted());
    EXPECT_EQ(listings(), 0u);

    // The abort outlasts the wait(0) above; reset() clears it so that the same service can wait
    // again.
    service.reset();
    listing(200, R"({"uploaded_sequences":[1,2,3,4,5],"missing":[]})");
    EXPECT_EQ(wait(5, {5, 0, {}, {}}), FinalizeService::WaitResult::allChunksOnServer());
    EXPECT_EQ(acks, (std::vector<std::vector<std::int64_t>>{{1, 2, 3, 4, 5}}));
    EXPECT_TRUE(kicks.empty());
}

// Sequences outside 1 to the last one are dropped from both server lists, and the server's missing
// list is joined with the local one, sorted and without duplicates.
TEST_F(FinalizeServiceTest, AcksInRangeAndMergedMissingListsAreHandedBack) {
    listing(200, R"({"uploaded_sequences":[0,11,3],"missing":[3,7,0,12]})");
    listing(200, R"({"uploaded_sequences":[1,2,3,4,5,6,7,8,9,10],"missing":[]})");
    // The caller's view moves between the polls.
    int polls = 0;
    // First poll, with 10 as the last sequence: of the acks 0, 11 and 3 only 3 is in range; of the
    // missing 3, 7, 0 and 12 the 3 and 7 remain, and the local 7 and 9 make it {3, 7, 9}. The
    // second answer is complete, so it kicks nothing.
    const auto result = service.waitForServerChunks(
        "rec-1", 10,
        [&polls] {
            return ++polls == 1 ? FinalizeService::LocalUploadSnapshot{7, 1, {7, 9}, {}}
                                : FinalizeService::LocalUploadSnapshot{10, 0, {}, {}};
        },
        [this](const std::vector<std::int64_t>& acked) { acks.push_back(acked); },
        [this](const std::vector<std::int64_t>& missing) { kicks.push_back(missing); });
    EXPECT_EQ(result, FinalizeService::WaitResult::allChunksOnServer());
    EXPECT_EQ(acks.front(), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(kicks, (std::vector<std::vector<std::int64_t>>{{3, 7, 9}}));
}

// The fallback needs three 404 answers in a row. The first two are wiped out by the 200; the
// fourth answer counts as one, but the 500 after it clears that as well. Had the 500 merely been
// skipped, the seventh answer would have been the third 404; that eight listings are expected
// proves the fresh start.
TEST_F(FinalizeServiceTest, OnlyABackendWithoutTheListFunctionFallsBackToTheLocalState) {
    listing(404, "{}");
    listing(404, "{}");
    listing(200, R"({"uploaded_sequences":[],"missing":[2]})");  // an answer in between starts the count again
    listing(404, "{}");
    listing(500, "{}");  // a passing failure is no step towards the fallback either
    listing(404, "{}");
    listing(404, "{}");
    listing(404, "{}");
    // The local view has all three chunks uploaded and nothing pending, which is what the fallback
    // accepts in place of the server's word.
    EXPECT_EQ(wait(3, {3, 0, {}, {}}), FinalizeService::WaitResult::allChunksOnServer());
    EXPECT_EQ(listings(), 8u);
    const auto entries = logger->allEntries();
    ASSERT_FALSE(entries.empty());
    // Checking the last entry also pins that nothing is logged after the switch to the local
    // state.
    EXPECT_EQ(entries.back().message,
              "list-recording-chunks unavailable after 3 attempts — falling back to local/native ACKs (iOS parity)");
}

// Unlike a 404, these failures do not lead to the local fallback, however often they repeat. The
// third answer does list chunks 1 and 2, yet the entry 100001 spoils the whole answer, where a
// slightly too high 11 is merely dropped.
TEST_F(FinalizeServiceTest, AListThatKeepsFailingNeverCountsAsProofAndEndsInMissing) {
    // Server errors, time-outs or a corrupt answer: everything uploaded locally is no proof
    // that the server holds it.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
             {500, "{}"}, {503, "{}"}, {200, R"({"uploaded_sequences":[1,2,100001],"missing":[]})"}}) {
        SCOPED_TRACE(status);
        backend.on("POST", "/functions/v1/list-recording-chunks",
                   [status, body](const RecordedRequest&) { return CannedResponse::json(status, body); });
        // Polls every 0.5 s and gives up after 5 s without progress, well before the overall limit
        // of 600 s. The member is written this->status because the loop's own status, an int,
        // hides it.
        FinalizeService quick(api, clock, FinalizeService::Config{0.5, 5, 600}, logger, this->status);
        const auto result = quick.waitForServerChunks(
            "rec-1", 2, [] { return FinalizeService::LocalUploadSnapshot{2, 0, {}, {}}; }, [](const auto&) {},
            [](const auto&) {});
        // The list is empty because no usable answer named a chunk and the local view lacks none.
        // The result is still "missing", so a caller must not read an empty list as success.
        EXPECT_EQ(result, FinalizeService::WaitResult::missing({}));
    }
    // The backend is shared by the three rounds, so the count adds up: at least three polls in
    // each.
    EXPECT_GE(listings(), 9u);
}

// Chunk 3 stands in both the third and the fourth snapshot field: not uploaded, and not sendable
// any more. Waiting longer could only help if the server already held it, which takes a usable
// answer to find out.
TEST_F(FinalizeServiceTest, AChunkThatCanNeverBeSentEndsTheWaitAtTheFirstAnswerThatLacksIt) {
    // Chunk 3 has no copy left: an answer that lacks it ends the wait at once; one that cannot
    // be had proves nothing, and the wait goes on until an answer comes.
    listing(500, "{}");
    listing(200, R"({"uploaded_sequences":[1,2],"missing":[]})");
    int before = 0;
    const auto result = service.waitForServerChunks(
        "rec-1", 3, [] { return FinalizeService::LocalUploadSnapshot{2, 0, {3}, {3}}; },
        [this](const std::vector<std::int64_t>& acked) { acks.push_back(acked); },
        [this](const std::vector<std::int64_t>& missing) { kicks.push_back(missing); }, [&before] { ++before; });
    // The server's own missing list is empty, so the 3 comes from comparing with the local view.
    EXPECT_EQ(result, FinalizeService::WaitResult::missing({3}));
    EXPECT_EQ(listings(), 2u);
    EXPECT_EQ(before, 2);  // each look is announced before it asks
    EXPECT_EQ(kicks, (std::vector<std::vector<std::int64_t>>{{3}}));  // only the unanswered poll kicked
}

// With the listing answering each time there is no back-off: polls half a second apart over the 5
// s limit give the ten or more listings expected below.
TEST_F(FinalizeServiceTest, NoLocalProgressEndsWithTheMissingListOfThatPoll) {
    backend.on("POST", "/functions/v1/list-recording-chunks", [](const RecordedRequest&) {
        return CannedResponse::json(200, R"({"uploaded_sequences":[1],"missing":[2]})");
    });
    // Chunk 2 is missing, nothing is pending and nothing moves: the wait gives up.
    FinalizeService quick(api, clock, FinalizeService::Config{0.5, 5, 600}, logger, status);
    // One uploaded, none pending, chunk 2 lacking. The pending count of 0 matters: a pending chunk
    // would keep the wait alive past the limit.
    const FinalizeService::LocalUploadSnapshot stuck{1, 0, {2}, {}};
    const auto result = quick.waitForServerChunks(
        "rec-1", 2, [&] { return stuck; }, [](const auto&) {}, [](const auto&) {});
    EXPECT_EQ(result, FinalizeService::WaitResult::missing({2}));
    EXPECT_GE(listings(), 10u);
}

// A pending count above zero holds off the no-progress limit even though the uploaded count stays
// at 1 for longer than that limit.
TEST_F(FinalizeServiceTest, AChunkInItsBackOffKeepsTheWaitGoingPastTheNoProgressLimit) {
    backend.on("POST", "/functions/v1/list-recording-chunks", [this](const RecordedRequest&) {
        return CannedResponse::json(200, backendHolds2 ? R"({"uploaded_sequences":[1,2],"missing":[]})"
                                                       : R"({"uploaded_sequences":[1],"missing":[2]})");
    });
    // Chunk 2 sits in the uploader's back-off for 105.5 s (the gaps of 15 attempts), far past
    // the 60 s limit, and then goes through.
    const Date start = clock->now();
    // The snapshot callback sets the flag the server's handler reads, so the local view and the
    // server change over together. Polls come every 0.5 s and the comparison is strict, so the
    // poll at 105.5 s still finds chunk 2 pending and the change shows at 106 s.
    const auto result = service.waitForServerChunks(
        "rec-1", 2,
        [&] {
            backendHolds2 = secondsBetween(start, clock->now()) > 105.5;
            return backendHolds2 ? FinalizeService::LocalUploadSnapshot{2, 0, {}, {}}
                                 : FinalizeService::LocalUploadSnapshot{1, 1, {2}, {}};
        },
        [](const auto&) {}, [](const auto&) {});
    EXPECT_EQ(result, FinalizeService::WaitResult::allChunksOnServer());
    EXPECT_GT(secondsBetween(start, clock->now()), 105.0);
}

// A backend error means an answer came, whatever its status; offline means none did. Callers need
// leavesOutcomeUnknown() on top of the kind, since a 400 and a 503 are both of kind backend but
// only the 503 may hide a finalize that went through.
TEST_F(FinalizeServiceTest, FinalizeSortsFailuresIntoOfflineAndBackend) {
    const FinalizePayload payload = FinalizeService::buildPayload({});
    backend.enqueue("POST", "/functions/v1/finalize-recording", CannedResponse::json(200, "{}"));
    backend.enqueue("POST", "/functions/v1/finalize-recording", CannedResponse::json(500, R"({"message":"boom"})"));
    EXPECT_TRUE(service.finalize(payload).has_value());
    const auto failed = service.finalize(payload);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, FinalizeService::FinalizeError::Kind::backend);
    EXPECT_NE(failed.error().message.find("500"), std::string::npos);

    EXPECT_EQ(failed.error().httpStatus, 500);

    // A refusal says the backend did not take it; a server error says no more than a lost
    // answer: a gateway answers one while the function behind it runs on.
    for (const auto& [status, unknown] : std::vector<std::pair<int, bool>>{
             {400, false}, {404, false}, {422, false}, {500, true}, {502, true}, {503, true}, {504, true}}) {
        SCOPED_TRACE(status);
        // One answer is queued per call, so each call sees the status of its own row.
        backend.enqueue("POST", "/functions/v1/finalize-recording", CannedResponse::json(status, "{}"));
        const auto answered = service.finalize(payload);
        ASSERT_FALSE(answered.has_value());
        EXPECT_EQ(answered.error().kind, FinalizeService::FinalizeError::Kind::backend);
        EXPECT_EQ(answered.error().leavesOutcomeUnknown(), unknown);
    }

    // Both clients point at a port where nothing is expected to answer. The request gets no reply,
    // so the outcome counts as unknown here too.
    FinalizeService unreachable(makeAPI("http://127.0.0.1:9"), clock, FinalizeService::Config{}, logger,
                                makeStatus("http://127.0.0.1:9"));
    EXPECT_EQ(unreachable.finalize(payload).error(), FinalizeService::FinalizeError::offline());
    EXPECT_TRUE(unreachable.finalize(payload).error().leavesOutcomeUnknown());
}

// Pins the exact pauses between polls while the listing fails, and that the overall limit is met
// by a poll rather than by a pause.
TEST_F(FinalizeServiceTest, AnOutageBacksThePollsOffAndTheWaitEndsOnAFreshLook) {
    using Snapshot = FinalizeService::LocalUploadSnapshot;
    /// Of the poll with this index, begun this many seconds into the wait.
    using Script = std::function<bool(std::size_t poll, double at)>;
    // The two scripts drive both sides of a case: the server's handler and the local snapshot ask
    // them with the same poll index and clock, so the two views agree at every poll.
    struct Case {
        const char* name;
        FinalizeService::Config config;
        Script down;       ///< the list answers 500
        Script uploading;  ///< chunk 2 is on its way (progress): missing on the server, pending here
        FinalizeService::WaitResult result;
        std::vector<double> gaps;  ///< between the polls; the wait ends at its last poll
    };
    // With a limit of 100 s the first seven gaps add up to 90.5 s. A further pause of 30 s would
    // end at 120.5 s, so it is cut to 9.5 s and the last poll falls at exactly 100 s.
    const FinalizeService::Config hundredSeconds{0.5, 60, 100};
    // In the first case polls 0 to 6 fail, 7 and 8 are answered, 9 fails and 10 completes. The
    // lone miss at 9 is followed by 0.5 s again, which shows that an answer resets the back-off
    // and does not just shorten it.
    const std::vector<Case> cases{
        // One miss is tried again at the normal rate; then 2 s, doubling up to 30 s; half a
        // second again after an answer.
        {"the first answer brings the rate back", FinalizeService::Config{},
         [](std::size_t poll, double) { return poll < 7 || poll == 9; },
         [](std::size_t poll, double) { return poll < 10; }, FinalizeService::WaitResult::allChunksOnServer(),
         {0.5, 2, 4, 8, 16, 30, 30, 0.5, 0.5, 0.5}},
        // The last pause ends at the limit, and the poll there is taken before giving up.
        {"the outage ends inside the last pause", hundredSeconds, [](std::size_t, double at) { return at < 95; },
         [](std::size_t, double at) { return at < 95; }, FinalizeService::WaitResult::allChunksOnServer(),
         {0.5, 2, 4, 8, 16, 30, 30, 9.5}},
        {"the outage outlasts the wait", hundredSeconds, [](std::size_t, double) { return true; },
         [](std::size_t, double) { return true; }, FinalizeService::WaitResult::missing({2}),
         {0.5, 2, 4, 8, 16, 30, 30, 9.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Date start = clock->now();
        const auto at = [this, start] { return secondsBetween(start, clock->now()); };
        // Declared before the server, so it is destroyed after it; the handler holds a reference
        // to it.
        std::atomic<std::size_t> listed{0};
        TestBackend server;
        server.on("POST", "/functions/v1/list-recording-chunks", [&](const RecordedRequest&) {
            const std::size_t poll = listed++;
            if (c.down(poll, at())) return CannedResponse::json(500, R"({"error":"down"})");
            return CannedResponse::json(200, c.uploading(poll, at()) ? R"({"uploaded_sequences":[1],"missing":[2]})"
                                                                     : R"({"uploaded_sequences":[1,2],"missing":[]})");
        });
        FinalizeService waiting(makeAPI(server.baseURL()), clock, c.config, logger, status);
        std::vector<double> polls;
        const auto result = waiting.waitForServerChunks(
            "rec-1", 2,
            [&] {
                // The snapshot is taken once per poll, so the times recorded here are those of the
                // polls. Taking it twice would add a gap of 0 and put this index out of step with
                // the server's count.
                polls.push_back(at());
                return c.uploading(polls.size() - 1, polls.back()) ? Snapshot{1, 1, {2}, {}} : Snapshot{2, 0, {}, {}};
            },
            [](const auto&) {}, [](const auto&) {});
        EXPECT_EQ(result, c.result);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < polls.size(); ++i) gaps.push_back(polls[i] - polls[i - 1]);
        // The gaps are multiples of half a second, which a double holds exactly, so no tolerance
        // is needed.
        EXPECT_EQ(gaps, c.gaps);
        ASSERT_FALSE(polls.empty());
        EXPECT_EQ(at(), polls.back());  // no pause after the last poll
    }
}

// Polls run at the back-off rate up to 90.5 s and then at 100 s, so the recovery at 95 s is first
// noticed at the limit. The last look may still queue uploads, and the wait then goes on for a
// short, separate time to see them through.
TEST_F(FinalizeServiceTest, ALastLookThatFindsTheBackendBackWaitsForTheUploadsItStarted) {
    using Snapshot = FinalizeService::LocalUploadSnapshot;
    enum class Upload { arrives, fails, hangs };
    struct Case {
        const char* name;
        Upload upload;  ///< what becomes of chunk 2 once queued again at the last look
        FinalizeService::WaitResult result;
        double endsAt;
    };
    // Chunk 2 is queued at 100 s and an upload takes 1 s, so it has arrived or failed at 101 s.
    // One that hangs is given up at 105 s, which is the limit of 100 s plus the 5 s of
    // lastLookUploadWait.
    const std::vector<Case> cases{
        {"the upload arrives", Upload::arrives, FinalizeService::WaitResult::allChunksOnServer(), 101},
        {"the upload fails again", Upload::fails, FinalizeService::WaitResult::missing({2}), 101},
        {"the upload outlasts the wait for it", Upload::hangs, FinalizeService::WaitResult::missing({2}), 105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Date start = clock->now();
        const auto at = [this, start] { return secondsBetween(start, clock->now()); };
        // The backend is back 5 s before the limit; chunk 2 used up its attempts in the outage and
        // sits idle until the last look queues it again.
        // When it was queued again (negative: not yet); the server's thread reads it too.
        std::atomic<double> queuedAt{-1};
        // A hanging upload stays pending for good; the other two are pending for one second after
        // being queued. Once a failed one is over, chunk 2 is idle again, and that ends the wait
        // at 101 s instead of 105 s.
        const auto uploading = [&] {
            return queuedAt >= 0 && (c.upload == Upload::hangs || at() < queuedAt + 1);
        };
        const auto arrived = [&] { return queuedAt >= 0 && c.upload == Upload::arrives && at() >= queuedAt + 1; };
        TestBackend server;
        server.on("POST", "/functions/v1/list-recording-chunks", [&](const RecordedRequest&) {
            if (at() < 95) return CannedResponse::json(500, R"({"error":"down"})");
            return CannedResponse::json(200, arrived() ? R"({"uploaded_sequences":[1,2],"missing":[]})"
                                                       : R"({"uploaded_sequences":[1],"missing":[]})");
        });
        // The no-progress limit of 600 s lies beyond the overall 100 s, so it cannot end the wait
        // while chunk 2 sits idle during the outage.
        FinalizeService::Config config{0.5, 600, 100};
        config.lastLookUploadWait = 5;
        FinalizeService waiting(makeAPI(server.baseURL()), clock, config, logger, status);
        int kicksAfterTheOutage = 0;
        const auto result = waiting.waitForServerChunks(
            "rec-1", 2,
            [&] {
                if (arrived()) return Snapshot{2, 0, {}, {}};
                return uploading() ? Snapshot{1, 1, {2}, {}} : Snapshot{1, 0, {2}, {}};
            },
            [](const auto&) {},
            [&](const auto&) {
                // Failed polls hand over the lacking chunk as well; those calls are ignored here,
                // as an upload attempted during the outage would not get through.
                if (at() < 95) return;
                ++kicksAfterTheOutage;
                queuedAt = at();
            });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(at(), c.endsAt);
        EXPECT_EQ(queuedAt.load(), 100);
        EXPECT_EQ(kicksAfterTheOutage, 1);  // the last look's uploads are watched, nothing more is started
    }
}

// The question takes two steps: find the meeting that belongs to the recording, then ask for that
// meeting's state. Phases past recording count as taken; recording, failed, no state and no
// meeting count as not taken; a step that fails gives an error rather than a "no".
TEST_F(FinalizeServiceTest, WhetherTheBackendTookAFinaliseIsReadFromTheRecordingsState) {
    using Error = FinalizeService::FinalizeError;
    struct Case {
        const char* name;
        std::optional<std::string> meetings;  // the rows answer; nothing: the table call fails with 500
        // Empty where the state must not be asked for at all, because the first step found no
        // meeting or failed.
        std::optional<CannedResponse> status;
        std::expected<bool, Error::Kind> expected;
    };
    const auto rows = std::optional<std::string>(R"([{"id":"meeting-1"}])");
    const auto state = [](const std::string& body) { return std::optional(CannedResponse::json(200, body)); };
    const std::vector<Case> cases{
        {"transcribing", rows, state(R"({"phase":"transcribing"})"), true},
        {"delivered", rows, state(R"([{"phase":"generating"},{"delivered_at":"2025-03-01T09:30:00Z"}])"), true},
        {"still recording", rows, state(R"({"phase":"recording"})"), false},
        {"failed", rows, state(R"({"phase":"failed"})"), false},
        {"no state", rows, state("[]"), false},
        {"no meeting", std::string("[]"), std::nullopt, false},
        {"state unavailable", rows, CannedResponse::json(500, R"({"message":"boom"})"),
         std::unexpected(Error::Kind::backend)},
        {"meeting unavailable", std::nullopt, std::nullopt, std::unexpected(Error::Kind::backend)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBackend server;
        server.on("GET", "/rest/v1/meetings", [meetings = c.meetings](const RecordedRequest& request) {
            if (!meetings) return CannedResponse::json(500, "{}");
            EXPECT_EQ(request.queryValue("recording_id"), "eq.rec-1");
            return CannedResponse::json(200, *meetings);
        });
        if (c.status) server.enqueue("POST", "/rest/v1/rpc/get_recording_status", *c.status);
        // Only the status provider points at this case's server. The API stays on the fixture's
        // backend, so the request count at the end shows that the question does not go through it.
        FinalizeService asking(api, clock, FinalizeService::Config{}, logger, makeStatus(server.baseURL()));
        const auto finalized = asking.backendHasFinalized("rec-1");
        // Stops the test on a mismatch, because reading the value of an std::expected that holds
        // an error, or the error of one that holds a value, is undefined.
        ASSERT_EQ(finalized.has_value(), c.expected.has_value());
        if (finalized) {
            EXPECT_EQ(*finalized, *c.expected);
        } else {
            EXPECT_EQ(finalized.error().kind, c.expected.error());
        }
        // The state is asked exactly when the meeting is known, and for that meeting.
        const auto asked = server.requests("POST", "/rest/v1/rpc/get_recording_status");
        if (c.status) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].jsonBody(), nlohmann::json::parse(R"({"p_meeting_id":"meeting-1"})"));
        } else {
            EXPECT_TRUE(asked.empty());
        }
    }

    // Unreachable, or no session to ask with.
    FinalizeService unreachable(api, clock, FinalizeService::Config{}, logger, makeStatus("http://127.0.0.1:9"));
    EXPECT_EQ(unreachable.backendHasFinalized("rec-1").error(), Error::offline());
    // Without a token the answer is signInRequired and no request goes out, although this backend
    // could be reached.
    FinalizeService signedOff(api, clock, FinalizeService::Config{}, logger, makeStatus(backend.baseURL(), std::nullopt));
    EXPECT_EQ(signedOff.backendHasFinalized("rec-1").error(), Error::signInRequired());
    EXPECT_EQ(backend.requestCount(), 0u);
}

// New means new against the previous answer, not against everything seen so far. Chunk 2 is acked
// in poll 1, gone in poll 3 and therefore acked again in poll 4, together with 4.
TEST_F(FinalizeServiceTest, EachPollHandsOnOnlyWhatTheServerNewlyHolds) {
    listing(200, R"({"uploaded_sequences":[1,2],"missing":[3,4]})");
    listing(200, R"({"uploaded_sequences":[1,2,3],"missing":[4]})");
    listing(200, R"({"uploaded_sequences":[1,3],"missing":[2,4]})");  // the storage lost 2
    listing(200, R"({"uploaded_sequences":[1,2,3,4],"missing":[]})");
    EXPECT_EQ(wait(4, {4, 0, {}, {}}), FinalizeService::WaitResult::allChunksOnServer());
    // Three entries for four polls: the third answer brought nothing new, and then the callback is
    // not called with an empty list.
    EXPECT_EQ(acks, (std::vector<std::vector<std::int64_t>>{{1, 2}, {3}, {2, 4}}));
    // The local view has all four chunks uploaded, yet the server's missing list is still handed
    // over, so a chunk lost in storage can be sent again.
    EXPECT_EQ(kicks, (std::vector<std::vector<std::int64_t>>{{3, 4}, {4}, {2, 4}}));
}

// Waiting cannot bring a session back, so this is not treated like an outage: no retry, no
// callback, no pause, even with three chunks pending.
TEST_F(FinalizeServiceTest, ASessionThatIsOverEndsTheWaitAtOnceAndNothingIsSent) {
    FinalizeService signedOff(makeAPI(backend.baseURL(), std::nullopt), clock, FinalizeService::Config{}, logger,
                              makeStatus(backend.baseURL(), std::nullopt));
    const Date start = clock->now();
    const auto result = signedOff.waitForServerChunks(
        "rec-1", 3, [] { return FinalizeService::LocalUploadSnapshot{0, 3, {1, 2, 3}, {}}; },
        [this](const auto& acked) { acks.push_back(acked); }, [this](const auto& missing) { kicks.push_back(missing); });
    EXPECT_EQ(result, FinalizeService::WaitResult::signInRequired());
    EXPECT_EQ(clock->now(), start);  // no poll interval, let alone the one-minute limit
    EXPECT_TRUE(acks.empty());
    EXPECT_TRUE(kicks.empty());
    EXPECT_EQ(signedOff.finalize(FinalizeService::buildPayload({})).error(),
              FinalizeService::FinalizeError::signInRequired());
    EXPECT_TRUE(backend.requests().empty());
}

// Builds the payload straight from an input, without a backend. Parts that were not given stay
// empty optionals instead of turning into default values.
TEST(FinalizeServicePayload, TrimsTheMeetingNameAndLeavesAbsentPartsOut) {
    FinalizeService::FinalizeInput input;
    input.recordingId = "rec-1";
    input.user = AuthUser{"user-1", "ann@example.com", std::nullopt, std::nullopt};
    input.userName = "Ann";
    input.meetingName = " \tWeekstart\n";
    input.share = ShareComposer("ann@example.com");
    input.share.attachmentWord = true;
    input.outputLanguage = "en";
    input.uploadMode = "mac_audio_chunks";
    auto payload = FinalizeService::buildPayload(input);
    EXPECT_EQ(payload.meeting_name, "Weekstart");
    EXPECT_FALSE(payload.speaker_count);
    EXPECT_FALSE(payload.speaker_count_mode);
    EXPECT_FALSE(payload.participants);
    EXPECT_EQ(payload.attachment_word, true);
    // Creating the composer with an address does not by itself make that address a recipient.
    EXPECT_TRUE(payload.recipients.empty());

    // A name of nothing but blanks trims to nothing and is then left out, not sent as an empty
    // string.
    input.meetingName = "   ";
    EXPECT_FALSE(FinalizeService::buildPayload(input).meeting_name);
}
