#include "tests/KavrelCore/Coordinator/CoordinatorHarness.hpp"

#include "KavrelCore/Recording/ChunkAudio.hpp"
#include "KavrelCore/Recording/RecordingOwner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;
using Decision = RecordingCoordinator::RecoveryDecision;

namespace {

RecordingManifest manifest(RecordingManifest::Stage stage) {
    RecordingManifest record;
    record.recordingId = "rec-old";
    record.stage = stage;
    record.startedAt = CoordinatorHarness::start - std::chrono::hours(1);
    record.totalPausedMs = 60'000;
    record.meetingName = "Retro";
    record.userId = "user-1";
    record.outputLanguage = "en";
    record.selectedTemplateId = "tpl-7";
    return record;
}

std::vector<std::uint8_t> adtsChunk(int frames, std::uint8_t fill) { return CoordinatorHarness::adtsChunk(frames, fill); }

/// Chunks of eight seconds each.
void storeChunks(CoordinatorHarness& h, std::initializer_list<std::int64_t> sequences) {
    for (auto sequence : sequences) {
        ASSERT_TRUE(h.chunkStore->store("rec-old", sequence, adtsChunk(375, static_cast<std::uint8_t>(sequence))));
    }
}

}  // namespace

TEST(CoordinatorRecovery, EachRecordStageReopensIntoTheProcessingFlow) {
    struct Case {
        const char* name;
        RecordingManifest record;
        std::optional<std::int64_t> lastSequence;
        std::optional<std::int64_t> elapsedSeconds;
        const char* marker;
        /// Sequences the server's list names besides what it holds: chunks never made.
        std::set<std::int64_t> neverMade = {};
    };
    auto stopped = manifest(RecordingManifest::Stage::stopped);
    stopped.lastSequence = 5;
    stopped.elapsedSeconds = 1700;
    auto running = manifest(RecordingManifest::Stage::active);
    auto paused = manifest(RecordingManifest::Stage::active);
    paused.startedAt = CoordinatorHarness::start - std::chrono::hours(4);
    paused.isPaused = true;
    paused.pausedAt = CoordinatorHarness::start - std::chrono::seconds(7201);  // older than the maximum pause
    // The reviews come after the stop: a record of a recording still running that carries one
    // was not written by this app, and what it says is asked again.
    auto runningWithAReview = manifest(RecordingManifest::Stage::active);
    runningWithAReview.review.emplace();
    runningWithAReview.review->speakers.prefillHost("Ann");
    runningWithAReview.review->speakers.addManual("Eve");
    runningWithAReview.review->share = ReviewDecisions::Share{{{"eve@example.com", "Eve"}}, false, false, "Retro"};
    const std::vector<Case> cases{
        {"stopped", stopped, 5, 1700, "relaunch_stopped"},
        // Capture ended with the process: the highest chunk on disk is the last,
        // and the length is that of the audio (five chunks of 8 s), not the hour since the start.
        {"running", running, 5, 40, "relaunch_active"},
        {"expired pause", paused, 5, 40, "relaunch_active"},
        {"running, with a review", runningWithAReview, 5, 40, "relaunch_active"},
        // The last chunk is the one made, whatever a server's list claims: waiting for chunks
        // that never existed would keep the recording from ever finishing.
        {"running, the list names a chunk never made", running, 5, 40, "relaunch_active", {9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.recoveryStore->save(c.record);
        storeChunks(h, {2, 5});
        for (auto sequence : {1, 3, 4}) h.server.hold(sequence);
        for (auto sequence : c.neverMade) h.server.hold(sequence);
        h.coordinator->sessionDidSignIn();

        EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
        EXPECT_EQ(h.diagnosticsHold("beyond the last one of this recording"), !c.neverMade.empty());
        const auto record = h.record();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->stage, RecordingManifest::Stage::stopped);
        EXPECT_EQ(record->lastSequence, c.lastSequence);
        EXPECT_EQ(record->elapsedSeconds, c.elapsedSeconds);
        EXPECT_EQ(h.coordinator->currentRecordingId(), "rec-old");
        ASSERT_TRUE(CoordinatorHarness::eventually(
            [&] { return h.server.storedChunks().size() == 5 + c.neverMade.size(); }));
        const auto syncs = h.server.diagnosticSyncs();
        ASSERT_EQ(syncs.size(), 1u);
        EXPECT_EQ(syncs[0].at("diagnostics").at("recoveryMarker"), c.marker);

        ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
        for (const auto& speaker : h.coordinator->speakerList().speakers) EXPECT_NE(speaker.name, "Eve");
        h.coordinator->confirmSpeakers();
        EXPECT_TRUE(h.coordinator->share().recipients.empty());
        auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
        ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
        EXPECT_EQ(h.coordinator->phase(), Phase::success);
        const auto bodies = h.server.finalizeBodies();
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0].at("recording_id"), "rec-old");
        EXPECT_EQ(bodies[0].at("meeting_name"), "Retro");
        // The language and template chosen before the relaunch still hold.
        EXPECT_EQ(bodies[0].at("output_language"), "en");
        EXPECT_EQ(bodies[0].value("prompt_template_id", ""), "tpl-7");
        EXPECT_EQ(bodies[0].at("diagnostics").at("lastSequence"), 5);
        EXPECT_EQ(h.coordinator->successSummary()->durationSeconds, c.elapsedSeconds);
    }
}

TEST(CoordinatorRecovery, ADeletedChunkTheServerLacksIsSentAsSilenceOfItsLength) {
    CoordinatorHarness h;
    auto record = manifest(RecordingManifest::Stage::stopped);
    record.lastSequence = 3;
    h.recoveryStore->save(record);
    storeChunks(h, {3});
    h.server.hold(1);  // chunk 2 is gone from disk and was never on the server
    h.coordinator->sessionDidSignIn();
    ASSERT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
    ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
    h.coordinator->confirmSpeakers();
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
    // Chunk 2 exists nowhere: no retry could bring it, so eight seconds of silence take its
    // place and the recording is finished whole, chunk 3 included.
    EXPECT_EQ(h.coordinator->phase(), Phase::success);
    const auto bodies = h.server.finalizeBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].at("diagnostics").at("lastSequence"), 3);
    const auto held = h.server.chunkBodies();
    ASSERT_TRUE(held.contains(2));
    EXPECT_EQ(ChunkAudio::measure(std::span(reinterpret_cast<const std::uint8_t*>(held.at(2).data()), held.at(2).size())).frames,
              375);
    ASSERT_TRUE(h.coordinator->successSummary());
    EXPECT_FALSE(h.coordinator->successSummary()->endMayBeMissing);
    EXPECT_EQ(h.coordinator->successSummary()->lostStretches,
              (std::vector<SuccessSummary::LostStretch>{{8, 8}}));
    EXPECT_TRUE(h.diagnosticsHold("chunks on neither the server nor the disk: [2]"));
}

TEST(CoordinatorRecovery, ARecordIsLeftAloneForAnotherUserOrWhileBusy) {
    CoordinatorHarness h;
    auto record = manifest(RecordingManifest::Stage::stopped);
    record.lastSequence = 2;
    h.recoveryStore->save(record);

    // Signed out: the phase is not idle.
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::none());
    h.coordinator->sessionDidSignIn();
    const AuthUser bob{"user-2", "bob@example.com", std::nullopt, std::nullopt};
    EXPECT_EQ(h.coordinator->recoverIfNeeded(bob, "Bob"), Decision::none());
    EXPECT_EQ(h.coordinator->phase(), Phase::idle);
    EXPECT_EQ(h.record(), record);
    EXPECT_EQ(h.backend.requestCount(), 0u);
}

TEST(CoordinatorRecovery, AnEmptyOwnerMatchesNoOneAndAnIdLessSessionIsKnownByItsAddress) {
    const AuthUser nobody{"", "", std::nullopt, std::nullopt};
    const AuthUser annByAddress{"", "Ann@Example.com ", std::nullopt, std::nullopt};
    const AuthUser bobByAddress{"", "bob@example.com", std::nullopt, std::nullopt};
    EXPECT_EQ(RecordingOwner::of(nobody), std::nullopt);
    EXPECT_EQ(RecordingOwner::of(AuthUser{"user-1", "x@y.z", std::nullopt, std::nullopt}), "user-1");
    const auto annOwner = RecordingOwner::of(annByAddress);
    ASSERT_TRUE(annOwner);
    EXPECT_TRUE(annOwner->starts_with("email-sha256:"));
    EXPECT_EQ(annOwner->find("example"), std::string::npos);
    EXPECT_EQ(annOwner, RecordingOwner::of(AuthUser{"", "ann@example.com", std::nullopt, std::nullopt}));

    struct Case {
        std::optional<std::string> owner;
        AuthUser user;
        bool reopened;
    };
    const std::vector<Case> cases{
        {std::string(""), nobody, false},
        {std::nullopt, nobody, false},
        {annOwner, bobByAddress, false},
        {annOwner, nobody, false},
        {annOwner, annByAddress, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner.value_or("<none>") + " / " + c.user.email);
        CoordinatorHarness h;
        auto record = manifest(RecordingManifest::Stage::stopped);
        record.lastSequence = 1;
        record.userId = c.owner;
        h.recoveryStore->save(record);
        storeChunks(h, {1});
        h.server.hold(1);
        h.coordinator->sessionDidSignIn();
        EXPECT_EQ(h.coordinator->recoverIfNeeded(c.user, "Ann"),
                  c.reopened ? Decision::openedFinalizeFlow() : Decision::none());
    }
}

TEST(CoordinatorRecovery, SigningOutInEachPhaseEndsTheFlowAndKeepsTheRecording) {
    struct Case {
        const char* name;
        std::function<void(CoordinatorHarness&)> reach;
        bool keepsRecord;
    };
    const std::vector<Case> cases{
        {"recording", [](CoordinatorHarness& h) { h.recordChunks(2); }, true},
        {"paused",
         [](CoordinatorHarness& h) {
             h.recordChunks(2);
             h.coordinator->pauseRecording();
         },
         true},
        {"speaker review",
         [](CoordinatorHarness& h) {
             h.recordChunks(2);
             h.coordinator->stopTapped();
             h.coordinator->stopConfirmed();
             ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.startRecording();
        c.reach(h);
        h.clock->advance(45);
        h.coordinator->sessionDidSignOut();
        EXPECT_EQ(h.coordinator->phase(), Phase::signedOut);
        EXPECT_EQ(h.recorder->stopCalls(), 1);  // capture ended first
        EXPECT_TRUE(CoordinatorHarness::eventually([&] { return h.clock->sleeperCount() == 0; }));
        const auto record = h.record();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->stage, RecordingManifest::Stage::stopped);
        EXPECT_EQ(record->lastSequence, 2);

        // The same user finishes it after the next sign-in.
        h.coordinator->sessionDidSignIn();
        EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
        ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
    }
}

TEST(CoordinatorRecovery, SigningOutDuringTheStartStartsNoCapture) {
    CoordinatorHarness h;
    h.server.setInitAnswer(CannedResponse::held());
    h.coordinator->sessionDidSignIn();
    auto started = std::async(std::launch::async, [&] { h.coordinator->startRecording(h.context()); });
    ASSERT_TRUE(h.backend.waitForRequests(1));
    h.coordinator->sessionDidSignOut();
    h.backend.releaseHeld();
    started.get();
    EXPECT_EQ(h.coordinator->phase(), Phase::signedOut);
    EXPECT_EQ(h.recorder->startCalls(), 0);
    EXPECT_FALSE(h.record());
}

TEST(CoordinatorRecovery, SigningOutWhileWaitingForUploadsEndsTheWait) {
    CoordinatorHarness h;
    h.server.failUploadsOf({2});
    h.startRecording();
    h.recordChunks(3);
    h.coordinator->stopTapped();
    h.coordinator->stopConfirmed();
    ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
    h.coordinator->confirmSpeakers();
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    ASSERT_TRUE(h.driveUntil([&] { return h.server.listings() > 0 && h.coordinator->phase() == Phase::waitingForUploads; }));
    h.coordinator->sessionDidSignOut();
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
    EXPECT_EQ(h.coordinator->phase(), Phase::signedOut);
    EXPECT_TRUE(h.record());
    EXPECT_TRUE(h.server.finalizeBodies().empty());
}

TEST(CoordinatorRecovery, ASignOutWhileCaptureStartsKeepsItsChunksForTheSameUserOrLeavesNothing) {
    for (const int chunks : {2, 0}) {
        SCOPED_TRACE(chunks);
        CoordinatorHarness h;
        auto script = h.recorder->script();
        script.whileStarting = [&h, chunks] {
            for (int i = 0; i < chunks; ++i) h.recorder->emitChunk();
            h.coordinator->sessionDidSignOut();
        };
        h.recorder->setScript(script);
        h.coordinator->sessionDidSignIn();
        h.coordinator->startRecording(h.context());
        EXPECT_EQ(h.coordinator->phase(), Phase::signedOut);
        EXPECT_EQ(h.recorder->stopCalls(), 1);
        ASSERT_TRUE(h.recorder->lastStart());
        const std::optional<std::string> id = h.recorder->lastStart()->recordingId;
        if (chunks == 0) {
            EXPECT_FALSE(h.record());
            EXPECT_FALSE(std::filesystem::exists(*h.chunkStore->chunkDirectory(*id)));
            EXPECT_TRUE(h.diagnosticsHold("capture stopped before its first chunk, nothing kept"));
            continue;
        }
        const auto record = h.record();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->stage, RecordingManifest::Stage::stopped);
        EXPECT_EQ(record->lastSequence, 2);
        EXPECT_EQ(record->userId, h.user.id);
        EXPECT_EQ(h.chunkStore->storedSequences(*id), (std::vector<std::int64_t>{1, 2}));

        // The same user's next sign-in finishes it.
        h.coordinator->sessionDidSignIn();
        EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
        ASSERT_TRUE(CoordinatorHarness::eventually([&] { return h.server.storedChunks().size() == 2; }));
    }
}

TEST(CoordinatorRecovery, LostChunkFilesAreStoodInForByTheServersRunFromTheFirstChunkOrTheRecordIsKept) {
    using Refusal = Decision::Refusal;
    struct Case {
        const char* name;
        RecordingManifest record;
        std::set<std::int64_t> files;  ///< chunk files still on disk
        std::set<std::int64_t> onServer;
        bool listingDown;
        Decision decision;
        std::optional<std::int64_t> finalizedLast;  ///< finished with this last sequence
        /// Answers of the chunk list at the relaunch, before the server's own.
        std::vector<std::string> firstListings = {};
    };
    // Killed 2.5 s into the capture, before its first chunk.
    auto killedEarly = manifest(RecordingManifest::Stage::active);
    killedEarly.startedAt = CoordinatorHarness::start - std::chrono::milliseconds(2500);
    // Stopped before its first chunk: the stop wrote 0, and the app ended on the way.
    auto stoppedEmpty = manifest(RecordingManifest::Stage::stopped);
    stoppedEmpty.lastSequence = 0;
    stoppedEmpty.elapsedSeconds = 3;
    auto running = manifest(RecordingManifest::Stage::active);  // an hour ago, written by an older version
    auto shortOne = manifest(RecordingManifest::Stage::active);
    shortOne.startedAt = CoordinatorHarness::start - std::chrono::seconds(10);  // six chunks at most
    // Started an hour ago and last written `seconds` after its start: it ran that long at least,
    // and the hour since tells nothing.
    const auto lastWrittenAfter = [](int seconds) {
        auto record = manifest(RecordingManifest::Stage::active);
        record.savedAt = record.startedAt + std::chrono::seconds(seconds);
        record.totalPausedMs = 0;
        return record;
    };
    const std::set<std::int64_t> oneToTwenty{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const std::vector<Case> cases{
        {"killed before the first chunk", killedEarly, {}, {}, false, Decision::discardedEmpty(), std::nullopt},
        {"stopped before the first chunk", stoppedEmpty, {}, {}, false, Decision::discardedEmpty(), std::nullopt},
        // A stop that made nothing is believed over a list that names chunks.
        {"stopped empty, the list names chunks", stoppedEmpty, {}, {1, 2}, false, Decision::discardedEmpty(),
         std::nullopt},
        // The chunk files were lost: the server's run from the first chunk stands in for them.
        {"files lost, the server holds three", running, {}, {1, 2, 3}, false, Decision::openedFinalizeFlow(), 3},
        {"files lost, the list names more than ten seconds can hold", shortOne, {}, {1, 2, 3, 40}, false,
         Decision::openedFinalizeFlow(), 3},
        // A chunk above a gap can never be finalised: the run before the gap is what is left.
        {"files lost, the server holds 1, 2, 3 and 5", running, {}, {1, 2, 3, 5}, false,
         Decision::openedFinalizeFlow(), 3},
        // The list named a chunk that was never made, once: it is looked for, found nowhere,
        // and the recording is finished without it instead of waiting for it for good.
        {"files lost, a list names one more chunk than was made, once", running, {}, {1, 2, 3}, false,
         Decision::openedFinalizeFlow(), 3, {R"({"uploaded_sequences":[1,2,3,4],"missing":[]})"}},
        // The newest files lost: the server's run is longer than what is on disk.
        {"the newest files lost, the server holds 1 to 4", running, {1, 2}, {1, 2, 3, 4}, false,
         Decision::openedFinalizeFlow(), 4},
        // The length bound at its edge: 10 s hold six chunks at most, 12 s seven.
        {"last written 10 s after the start, the server holds 1 to 7", lastWrittenAfter(10), {}, {1, 2, 3, 4, 5, 6, 7},
         false, Decision::openedFinalizeFlow(), 6},
        {"last written 12 s after the start, the server holds 1 to 7", lastWrittenAfter(12), {}, {1, 2, 3, 4, 5, 6, 7},
         false, Decision::openedFinalizeFlow(), 7},
        // An hour between the last write and the relaunch adds no length.
        {"last written 20 s after the start an hour ago, the server holds 1 to 20", lastWrittenAfter(20), {}, oneToTwenty,
         false, Decision::openedFinalizeFlow(), 11},
        {"files lost, the list names only what ten seconds cannot hold", shortOne, {}, {40, 41}, false,
         Decision::refusedChunksLost(Refusal::listDoesNotFit), std::nullopt},
        {"files lost, the server lacks the first chunk", running, {}, {2, 3}, false,
         Decision::refusedChunksLost(Refusal::listDoesNotFit), std::nullopt},
        {"files lost, no list", running, {}, {1, 2, 3}, true, Decision::refusedChunksLost(Refusal::serverUnreachable),
         std::nullopt},
        // An answer without a list says nothing of what the server holds: as without an answer.
        {"files lost, the list answers {}", running, {}, {1, 2, 3}, false,
         Decision::refusedChunksLost(Refusal::serverUnreachable), std::nullopt, {"{}"}},
        {"files lost, the list answers null", running, {}, {1, 2, 3}, false,
         Decision::refusedChunksLost(Refusal::serverUnreachable), std::nullopt,
         {R"({"uploaded_sequences":null,"missing":[]})"}},
        {"files lost, the list answers a text", running, {}, {1, 2, 3}, false,
         Decision::refusedChunksLost(Refusal::serverUnreachable), std::nullopt, {R"({"uploaded_sequences":"1,2,3"})"}},
        // A list that names no chunk a recording can have is as unreadable: only [] is "none".
        {"files lost, the list names only 0 and below", running, {}, {1, 2, 3}, false,
         Decision::refusedChunksLost(Refusal::serverUnreachable), std::nullopt, {R"({"uploaded_sequences":[-5,-1,0]})"}},
        {"files lost, the list names no numbers", running, {}, {1, 2, 3}, false,
         Decision::refusedChunksLost(Refusal::serverUnreachable), std::nullopt,
         {R"({"uploaded_sequences":["a",null,true],"missing":[]})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.recoveryStore->save(c.record);
        ASSERT_TRUE(h.chunkStore->prepareDirectory("rec-old"));
        for (auto sequence : c.files) {
            ASSERT_TRUE(h.chunkStore->store("rec-old", sequence, adtsChunk(375, static_cast<std::uint8_t>(sequence))));
        }
        for (auto sequence : c.onServer) h.server.hold(sequence);
        for (const auto& body : c.firstListings) h.server.queueListingAnswer(CannedResponse::json(200, body));
        h.server.setListingUnavailable(c.listingDown);
        h.coordinator->sessionDidSignIn();

        EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), c.decision);
        if (!c.finalizedLast) {
            EXPECT_EQ(h.coordinator->phase(), Phase::idle);
            EXPECT_TRUE(h.server.finalizeBodies().empty());
            EXPECT_TRUE(h.server.uploadCounts().empty());
            if (c.decision.kind == Decision::Kind::discardedEmpty) {
                EXPECT_FALSE(h.record());
                EXPECT_FALSE(std::filesystem::exists(*h.chunkStore->chunkDirectory("rec-old")));
                const auto entries = h.logger->allEntries();
                EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
                    return entry.message == "recovery: the recording made no chunk — discarded";
                }));
            } else {
                // Nothing is thrown away on a list that cannot be had or does not fit; the
                // record waits apart, out of the next recording's way, and only notes that the
                // user was told.
                auto kept = c.record;
                kept.refusalTold = true;
                EXPECT_FALSE(h.record());
                EXPECT_EQ(h.keptRecords(), std::vector<RecordingManifest>{kept});
            }
            continue;
        }
        ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
        h.coordinator->confirmSpeakers();
        auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
        ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
        EXPECT_EQ(h.coordinator->phase(), Phase::success);
        // Never an error whose retry cannot succeed on the way.
        const auto phases = h.phases();
        EXPECT_EQ(std::find(phases.begin(), phases.end(), Phase::errorRecoverable), phases.end());
        const auto bodies = h.server.finalizeBodies();
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0].at("diagnostics").at("lastSequence"), *c.finalizedLast);
        EXPECT_TRUE(h.server.uploadCounts().empty());  // nothing to send: the server has it all
        // The user hears that the end may be missing, and sees a length, not "0 s".
        const auto summary = h.coordinator->successSummary();
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->endMayBeMissing);
        EXPECT_GT(summary->durationSeconds, 0);
    }
}

TEST(CoordinatorRecovery, ARefusalIsToldOnceAndTheUserMayDiscardTheRecording) {
    CoordinatorHarness h;
    h.recoveryStore->save(manifest(RecordingManifest::Stage::active));
    h.server.hold(1);
    h.server.setListingUnavailable(true);
    h.coordinator->sessionDidSignIn();
    using Refusal = Decision::Refusal;
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::refusedChunksLost(Refusal::serverUnreachable));
    // Every later sign-in refuses it again, as already told.
    for (int signIn = 0; signIn < 2; ++signIn) {
        h.relaunch();
        h.coordinator->sessionDidSignIn();
        EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"),
                  Decision::refusedChunksLost(Refusal::serverUnreachable, true));
    }
    ASSERT_EQ(h.keptRecords().size(), 1u);
    EXPECT_FALSE(h.coordinator->discardRecording("rec-other"));
    EXPECT_EQ(h.keptRecords().size(), 1u);
    EXPECT_TRUE(h.coordinator->discardRecording("rec-old"));
    EXPECT_TRUE(h.keptRecords().empty());
    EXPECT_FALSE(std::filesystem::exists(*h.chunkStore->chunkDirectory("rec-old")));
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::none());
    EXPECT_FALSE(h.coordinator->discardRecording("rec-old"));
}

TEST(CoordinatorRecovery, AChunkFolderThatIsNotOursIsRefusedAndTold) {
    CoordinatorHarness h;
    auto record = manifest(RecordingManifest::Stage::stopped);
    record.lastSequence = 2;
    record.elapsedSeconds = 16;
    h.recoveryStore->save(record);
    // The recording's folder leads elsewhere, to chunk files that are not this user's.
    const auto recordingFolder = h.chunkStore->chunkDirectory("rec-old")->parent_path();
    const auto elsewhere = h.folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere / "chunks");
    for (const char* name : {"00001.aac", "00002.aac"}) std::ofstream(elsewhere / "chunks" / name) << "theirs";
    std::filesystem::create_directories(recordingFolder.parent_path());
    std::filesystem::create_directory_symlink(elsewhere, recordingFolder);
    for (auto sequence : {1, 2}) h.server.hold(sequence);
    h.coordinator->sessionDidSignIn();

    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"),
              Decision::refusedChunksLost(Decision::Refusal::folderRefused));
    EXPECT_EQ(h.coordinator->phase(), Phase::idle);
    EXPECT_TRUE(h.server.uploadCounts().empty());
    EXPECT_TRUE(h.server.finalizeBodies().empty());
    // Discarding takes the record; what the link leads to is left alone.
    EXPECT_TRUE(h.coordinator->discardRecording("rec-old"));
    EXPECT_FALSE(h.record());
    EXPECT_TRUE(h.keptRecords().empty());
    EXPECT_TRUE(std::filesystem::is_symlink(recordingFolder));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "chunks" / "00001.aac"));
}

TEST(CoordinatorRecovery, ARefusedRecordingIsFinishedOnceTheServersListCanBeHad) {
    CoordinatorHarness h;
    h.recoveryStore->save(manifest(RecordingManifest::Stage::active));
    for (auto sequence : {1, 2}) h.server.hold(sequence);
    h.server.setListingUnavailable(true);
    h.coordinator->sessionDidSignIn();
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"),
              Decision::refusedChunksLost(Decision::Refusal::serverUnreachable));

    // The next sign-in, with the backend answering again.
    h.coordinator->sessionDidSignOut();
    h.server.setListingUnavailable(false);
    h.coordinator->sessionDidSignIn();
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
    ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
    // Reopened, it is the running recording's record again.
    const auto record = h.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->lastSequence, 2);
    EXPECT_TRUE(h.keptRecords().empty());
}
