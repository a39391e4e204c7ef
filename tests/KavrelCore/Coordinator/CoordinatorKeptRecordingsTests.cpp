#include "tests/KavrelCore/Coordinator/CoordinatorHarness.hpp"
#include "tests/KavrelCore/Coordinator/CoordinatorSendFlow.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;
using Decision = RecordingCoordinator::RecoveryDecision;

namespace {

constexpr const char* refusedFinalizePath = "/functions/v1/finalize-recording";

/// Ann's recording "Retro" of an hour ago that was still running when the app ended, its chunk
/// files lost: with the server's list out of reach it cannot be finished now.
RecordingManifest lostFilesRecord(const std::string& id = "rec-old", const std::string& owner = "user-1") {
    RecordingManifest record;
    record.recordingId = id;
    record.stage = RecordingManifest::Stage::active;
    record.startedAt = CoordinatorHarness::start - std::chrono::hours(1);
    record.meetingName = "Retro";
    record.userId = owner;
    record.outputLanguage = "en";
    return record;
}

/// A sign-in whose recovery refuses the recording of `lostFilesRecord`: "we'll try again when
/// you log in next".
void refuseTheOldRecording(CoordinatorHarness& h) {
    h.recoveryStore->save(lostFilesRecord());
    ASSERT_TRUE(h.chunkStore->prepareDirectory("rec-old"));
    h.server.setListingUnavailable(true);
    h.coordinator->sessionDidSignIn();
    ASSERT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"),
              Decision::refusedChunksLost(Decision::Refusal::serverUnreachable));
    h.server.setListingUnavailable(false);
}

void finishTheOpenedRecording(CoordinatorHarness& h) {
    ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
    h.coordinator->confirmSpeakers();
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
    EXPECT_EQ(h.coordinator->phase(), Phase::success);
}

std::vector<std::string> recordIds(const std::vector<RecordingManifest>& records) {
    std::vector<std::string> result;
    for (const auto& record : records) result.push_back(record.recordingId);
    return result;
}

}  // namespace

TEST(CoordinatorKeptRecordings, ARefusedRecordingWaitsApartThroughANewRecordingAndIsFinishedAtTheNextSignIn) {
    CoordinatorHarness h;
    refuseTheOldRecording(h);
    EXPECT_FALSE(h.record());
    EXPECT_EQ(recordIds(h.keptRecords()), std::vector<std::string>{"rec-old"});

    // A new recording before the next sign-in, finished.
    recordAndSend(h, 3);
    ASSERT_EQ(h.coordinator->phase(), Phase::success);
    ASSERT_EQ(h.coordinator->currentRecordingId(), "rec-1");
    EXPECT_FALSE(h.record());
    EXPECT_EQ(recordIds(h.keptRecords()), std::vector<std::string>{"rec-old"});
    // The dashboard names it, with its length as far as the record tells.
    const auto kept = h.coordinator->keptRecordings(h.user);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].recordingId, "rec-old");
    EXPECT_EQ(kept[0].meetingName, "Retro");

    // The next sign-in tries it again, as the notice promised, and it is finished with what the
    // server holds (this test backend keeps the chunks of one recording: 1 to 3).
    h.coordinator->dismissToIdle();
    h.signInAnew("token-2");
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
    EXPECT_EQ(h.coordinator->currentRecordingId(), "rec-old");
    finishTheOpenedRecording(h);
    const auto bodies = h.server.finalizeBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].at("recording_id"), "rec-1");
    EXPECT_EQ(bodies[1].at("recording_id"), "rec-old");
    EXPECT_EQ(bodies[1].at("meeting_name"), "Retro");
    EXPECT_FALSE(h.record());
    EXPECT_TRUE(h.keptRecords().empty());
    EXPECT_TRUE(h.coordinator->keptRecordings(h.user).empty());
}

TEST(CoordinatorKeptRecordings, DiscardTakesOnlyTheRecordingItNames) {
    struct Case {
        const char* name;
        /// Where the user is when the new recording's finalise failed: back on the dashboard
        /// (the error card left), or still on the error card.
        bool backOnTheDashboard;
    };
    for (const Case c : {Case{"the old banner's discard, back on the dashboard", true},
                         Case{"the error card's discard", false}}) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        refuseTheOldRecording(h);
        // A new recording whose finalise is refused: all six chunks on the server, the record and
        // the chunk files kept for a retry.
        h.backend.enqueue("POST", refusedFinalizePath, CannedResponse::json(422, R"({"message":"bad payload"})"));
        recordAndSend(h, 6);
        ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
        ASSERT_EQ(h.server.storedChunks().size(), 6u);
        const auto newRecord = h.record();
        ASSERT_TRUE(newRecord);
        ASSERT_EQ(newRecord->recordingId, "rec-1");
        const std::vector<std::int64_t> allSix{1, 2, 3, 4, 5, 6};
        ASSERT_EQ(h.chunkStore->storedSequences("rec-1"), allSix);
        const auto failed = h.coordinator->failedRecording();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->recordingId, "rec-1");
        EXPECT_EQ(failed->startedAt, newRecord->startedAt);

        if (c.backOnTheDashboard) {
            // While the error card is up the old recording is not touched from elsewhere.
            EXPECT_FALSE(h.coordinator->discardRecording("rec-old"));
            h.coordinator->dismissToIdle();
            ASSERT_EQ(h.coordinator->phase(), Phase::idle);
            EXPECT_TRUE(h.coordinator->discardRecording("rec-old"));
            // Exactly the old one went; the new one is as it was, and is finished later.
            EXPECT_TRUE(h.keptRecords().empty());
            EXPECT_FALSE(std::filesystem::exists(*h.chunkStore->chunkDirectory("rec-old")));
            EXPECT_EQ(h.record(), newRecord);
            EXPECT_EQ(h.chunkStore->storedSequences("rec-1"), allSix);
            EXPECT_FALSE(h.coordinator->discardRecording("rec-old"));
            h.signInAnew("token-2");
            EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
            EXPECT_EQ(h.coordinator->currentRecordingId(), "rec-1");
            continue;
        }
        EXPECT_TRUE(h.coordinator->discardRecording("rec-1"));
        EXPECT_EQ(h.coordinator->phase(), Phase::idle);
        EXPECT_FALSE(h.coordinator->failedRecording());
        EXPECT_FALSE(h.record());
        EXPECT_FALSE(std::filesystem::exists(*h.chunkStore->chunkDirectory("rec-1")));
        // The old one still waits for its sign-in.
        EXPECT_EQ(recordIds(h.keptRecords()), std::vector<std::string>{"rec-old"});
        EXPECT_TRUE(std::filesystem::exists(*h.chunkStore->chunkDirectory("rec-old")));
        EXPECT_TRUE(h.server.finalizeBodies().empty());
    }
}

TEST(CoordinatorKeptRecordings, ANewRecordingKeepsAnotherUsersUnfinishedRecordingApartForThatUser) {
    CoordinatorHarness h;
    auto bobs = lostFilesRecord("rec-bob", "user-2");
    bobs.stage = RecordingManifest::Stage::stopped;
    bobs.lastSequence = 2;
    bobs.elapsedSeconds = 16;
    h.recoveryStore->save(bobs);
    // Ann signs in: Bob's recording is not hers to reopen, list or discard.
    h.coordinator->sessionDidSignIn();
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::none());
    // Her new recording takes the running record's place; Bob's waits apart, whole.
    h.startRecording();
    ASSERT_EQ(h.coordinator->phase(), Phase::recording);
    EXPECT_EQ(h.record()->recordingId, "rec-1");
    ASSERT_EQ(h.keptRecords(), std::vector<RecordingManifest>{bobs});
    EXPECT_TRUE(h.coordinator->keptRecordings(h.user).empty());
    h.recordChunks(1);
    h.coordinator->stopTapped();
    h.coordinator->stopConfirmed();
    ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
    h.coordinator->sessionDidSignOut();

    // Bob's sign-in reopens his, not Ann's.
    const AuthUser bob{"user-2", "bob@example.com", std::nullopt, std::nullopt};
    for (auto sequence : {1, 2}) {
        ASSERT_TRUE(h.chunkStore->store("rec-bob", sequence, std::vector<std::uint8_t>(64, std::uint8_t(sequence))));
    }
    h.user = bob;
    h.coordinator->sessionDidSignIn();
    EXPECT_EQ(h.coordinator->recoverIfNeeded(bob, "Bob"), Decision::openedFinalizeFlow());
    EXPECT_EQ(h.coordinator->currentRecordingId(), "rec-bob");
    EXPECT_EQ(h.record()->recordingId, "rec-bob");
    EXPECT_EQ(recordIds(h.keptRecords()), std::vector<std::string>{"rec-1"});
}

TEST(CoordinatorKeptRecordings, ARecordWrittenByAnEarlierVersionIsStillFinished) {
    CoordinatorHarness h;
    // The one file an earlier version kept, as it wrote it; no folder of kept records yet.
    std::ofstream(h.recoveryStore->fileURL())
        << R"({"elapsedSeconds":16,"isPaused":false,"lastSequence":2,"meetingName":"Retro","recordingId":"rec-old",)"
           R"("recordingSecret":"s3cret","stage":"stopped","startedAt":"2025-03-03T11:06:40Z","totalPausedMs":0.0,)"
           R"("userId":"user-1","version":1})";
    std::filesystem::permissions(h.recoveryStore->fileURL(), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write);
    for (auto sequence : {1, 2}) {
        ASSERT_TRUE(h.chunkStore->store("rec-old", sequence, std::vector<std::uint8_t>(64, std::uint8_t(sequence))));
    }
    h.coordinator->sessionDidSignIn();
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
    finishTheOpenedRecording(h);
    const auto bodies = h.server.finalizeBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].at("recording_id"), "rec-old");
    EXPECT_EQ(h.coordinator->successSummary()->durationSeconds, 16);
    EXPECT_FALSE(h.record());
    EXPECT_TRUE(h.keptRecords().empty());
}
