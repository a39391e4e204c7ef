#include "tests/KavrelCore/Coordinator/CoordinatorHarness.hpp"

#include "KavrelCore/Recording/ChunkAudio.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;
using Decision = RecordingCoordinator::RecoveryDecision;
using Stretch = SuccessSummary::LostStretch;

namespace {

/// Eight seconds of audio, told apart by `sequence`.
std::vector<std::uint8_t> chunkOf(std::int64_t sequence) {
    return CoordinatorHarness::adtsChunk(375, static_cast<std::uint8_t>(sequence));
}

std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

/// `years` years of 365 days before `date`, taken in seconds: the clock's nanoseconds cannot
/// hold the span itself.
Date yearsBefore(Date date, std::int64_t years) {
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch());
    return Date{} + std::chrono::duration_cast<Date::duration>(since - std::chrono::seconds(years * 365 * 24 * 3600));
}

RecordingManifest recordOf(RecordingManifest::Stage stage, std::int64_t chunks) {
    RecordingManifest record;
    record.recordingId = "rec-old";
    record.stage = stage;
    record.startedAt = CoordinatorHarness::start - std::chrono::hours(1);
    record.userId = "user-1";
    record.meetingName = "Retro";
    if (stage == RecordingManifest::Stage::stopped) {
        record.lastSequence = chunks;
        record.elapsedSeconds = chunks * 8 + 3;  // the run, a little longer than its audio
    } else {
        record.savedAt = record.startedAt + std::chrono::seconds(chunks * 8);
    }
    return record;
}

/// Confirms the speakers and sends the share review; true when the pipeline ended.
bool finish(CoordinatorHarness& h) {
    if (!h.reachesPhase(Phase::speakerReview)) return false;
    h.coordinator->confirmSpeakers();
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    return h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); });
}

}  // namespace

// A chunk lost for good costs its own seconds and no more: silence of its length is sent in its
// place, verified as any chunk, and the recording is finished with every chunk kept. The success
// screen hears how much was lost and where, and the length of what was delivered.
TEST(CoordinatorLostChunks, EachLostChunkIsSentAsSilenceAndEveryKeptChunkIsFinalised) {
    enum class Road { live, relaunchStopped, relaunchRunning };
    struct Case {
        const char* name;
        Road road;
        std::int64_t chunks;
        std::set<std::int64_t> lost;
        std::vector<Stretch> stretches;
        /// The first look at chunk 2's file fails (an I/O error): it says nothing.
        bool firstLookFails = false;
    };
    const std::vector<Case> cases{
        // Live, the chunk could not be stored (a moment of a full disk).
        {"live, chunk 2 of 3", Road::live, 3, {2}, {{8, 8}}},
        {"live, chunk 2 of 20", Road::live, 20, {2}, {{8, 8}}},
        {"live, chunk 1 of 3", Road::live, 3, {1}, {{0, 8}}},
        {"live, chunks 2 and 5 of 6", Road::live, 6, {2, 5}, {{8, 8}, {32, 8}}},
        {"live, the last chunk", Road::live, 3, {3}, {{16, 8}}},
        // After a relaunch, with the chunk's file gone and the server never having it.
        {"stopped, chunk 2 of 3", Road::relaunchStopped, 3, {2}, {{8, 8}}},
        {"stopped, chunk 2 of 20", Road::relaunchStopped, 20, {2}, {{8, 8}}},
        {"stopped, chunk 1 of 3", Road::relaunchStopped, 3, {1}, {{0, 8}}},
        {"stopped, chunks 2, 3 and 6 of 7", Road::relaunchStopped, 7, {2, 3, 6}, {{8, 16}, {40, 8}}},
        {"running, chunk 2 of 20", Road::relaunchRunning, 20, {2}, {{8, 8}}},
        {"running, chunk 1 of 3", Road::relaunchRunning, 3, {1}, {{0, 8}}},
        // A look that fails is no loss: the chunk on disk is sent, the one gone is still found gone.
        {"stopped, the look at chunk 2 on disk fails once", Road::relaunchStopped, 3, {}, {}, true},
        {"stopped, the look at chunk 2 gone fails once", Road::relaunchStopped, 3, {2}, {{8, 8}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness::Options options;
        std::atomic<int> failedLooks = 0;
        if (c.firstLookFails) {
            options.look = [&failedLooks](const std::filesystem::path& file) -> std::expected<bool, std::error_code> {
                if (file.filename() == "00002.aac" && failedLooks++ == 0) {
                    return std::unexpected(std::make_error_code(std::errc::io_error));
                }
                return ChunkStore::lookOnDisk(file);
            };
        }
        CoordinatorHarness h(options);
        std::set<std::int64_t> kept;
        for (std::int64_t sequence = 1; sequence <= c.chunks; ++sequence) {
            if (!c.lost.contains(sequence)) kept.insert(sequence);
        }

        if (c.road == Road::live) {
            auto script = h.recorder->script();
            script.chunkBytes = chunkOf;
            h.recorder->setScript(script);
            h.startRecording();
            ASSERT_EQ(h.coordinator->phase(), Phase::recording);
            const auto folder = *h.chunkStore->chunkDirectory(*h.coordinator->currentRecordingId());
            for (std::int64_t sequence = 1; sequence <= c.chunks; ++sequence) {
                // A folder where the chunk's file goes: the write fails, as on a full disk.
                const auto blocker = folder / ChunkStore::filename(sequence);
                const bool lose = c.lost.contains(sequence);
                if (lose) std::filesystem::create_directories(blocker / "in-the-way");
                h.recorder->emitChunk();
                if (lose) std::filesystem::remove_all(blocker);
            }
            ASSERT_TRUE(CoordinatorHarness::eventually([&] { return h.server.storedChunks() == kept; }));
            h.coordinator->stopTapped();
            h.coordinator->stopConfirmed();
        } else {
            const auto stage =
                c.road == Road::relaunchStopped ? RecordingManifest::Stage::stopped : RecordingManifest::Stage::active;
            h.recoveryStore->save(recordOf(stage, c.chunks));
            for (const auto sequence : kept) ASSERT_TRUE(h.chunkStore->store("rec-old", sequence, chunkOf(sequence)));
            // Chunk 2's upload fails until its look has failed, so the wait looks at it idle.
            if (c.firstLookFails && kept.contains(2)) h.server.failUploadsOf({2});
            for (const auto sequence : kept) {
                if (!(c.firstLookFails && sequence == 2)) h.server.hold(sequence);
            }
            h.coordinator->sessionDidSignIn();
            ASSERT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
            if (c.firstLookFails && kept.contains(2)) {
                ASSERT_TRUE(h.driveUntil([&] { return h.coordinator->phase() == Phase::speakerReview; }));
                h.coordinator->confirmSpeakers();
                auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
                ASSERT_TRUE(h.driveUntil([&] { return failedLooks.load() > 0; }));
                h.server.failUploadsOf({});
                ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
            }
        }
        if (h.coordinator->phase() != Phase::success) {
            ASSERT_TRUE(finish(h));
        }

        EXPECT_EQ(h.coordinator->phase(), Phase::success);
        const auto phases = h.phases();
        EXPECT_EQ(std::find(phases.begin(), phases.end(), Phase::errorRecoverable), phases.end());
        const auto bodies = h.server.finalizeBodies();
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0].at("diagnostics").at("lastSequence"), c.chunks);
        // Every chunk is on the server: the kept ones as they were made, silence of eight
        // seconds in each lost one's place.
        const auto stored = h.server.storedChunks();
        const auto held = h.server.chunkBodies();  // of the chunks sent, not those held from before
        for (std::int64_t sequence = 1; sequence <= c.chunks; ++sequence) {
            SCOPED_TRACE(sequence);
            ASSERT_TRUE(stored.contains(sequence));
            if (c.lost.contains(sequence)) {
                EXPECT_EQ(held.at(sequence), textOf(ChunkAudio::silence(375)));
            } else if (c.road == Road::live || (c.firstLookFails && sequence == 2)) {
                EXPECT_EQ(held.at(sequence), textOf(chunkOf(sequence)));
            }
        }
        const auto summary = h.coordinator->successSummary();
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->lostStretches, c.stretches);
        EXPECT_FALSE(summary->endMayBeMissing);
        // The length of what was delivered, silence included; not the run's.
        EXPECT_EQ(summary->durationSeconds, c.lost.empty() && c.road != Road::live ? c.chunks * 8 + 3 : c.chunks * 8);
        // The finalised recording's chunk files went with it, and only those.
        EXPECT_TRUE(h.chunkStore->storedSequences("rec-old").empty());
        EXPECT_FALSE(h.record());
    }
}

// The record keeps which chunks are silence: a finalise that ends in an error and a relaunch
// still tell the user what was lost.
TEST(CoordinatorLostChunks, TheLostStretchIsStillToldAfterARelaunch) {
    CoordinatorHarness h;
    auto script = h.recorder->script();
    script.chunkBytes = chunkOf;
    h.recorder->setScript(script);
    h.startRecording();
    const auto id = *h.coordinator->currentRecordingId();
    const auto blocker = *h.chunkStore->chunkDirectory(id) / ChunkStore::filename(2);
    h.recorder->emitChunk();
    std::filesystem::create_directories(blocker / "in-the-way");
    h.recorder->emitChunk();
    std::filesystem::remove_all(blocker);
    h.recorder->emitChunk();
    ASSERT_TRUE(CoordinatorHarness::eventually([&] { return h.server.storedChunks() == std::set<std::int64_t>{1, 3}; }));
    h.coordinator->stopTapped();
    h.coordinator->stopConfirmed();
    // The finalise request never arrives: the error, with everything kept.
    h.http->loseNext("/functions/v1/finalize-recording", 1,
                     TransportError{TransportError::Kind::failed, "connection reset by peer"}, false);
    ASSERT_TRUE(finish(h));
    ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
    ASSERT_TRUE(h.record());
    EXPECT_EQ(h.record()->silencedSequences, (std::vector<std::int64_t>{2}));

    h.relaunch();
    h.coordinator->sessionDidSignIn();
    ASSERT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
    ASSERT_TRUE(h.reachesPhase(Phase::success));
    EXPECT_EQ(h.server.finalizeBodies().size(), 1u);
    EXPECT_EQ(h.server.chunkBodies().at(2), textOf(ChunkAudio::silence(375)));
    const auto summary = h.coordinator->successSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->lostStretches, (std::vector<Stretch>{{8, 8}}));
    EXPECT_EQ(summary->durationSeconds, 24);
}

// What cannot be told lost is never given up: a chunk whose file a look cannot find but whose
// upload is under way, or a chunk file beyond the recording's end, is neither filled nor deleted.
TEST(CoordinatorLostChunks, AChunkFileBeyondTheFinalisedRecordingStays) {
    CoordinatorHarness h;
    h.recoveryStore->save(recordOf(RecordingManifest::Stage::stopped, 3));
    for (const std::int64_t sequence : {1, 3, 9}) ASSERT_TRUE(h.chunkStore->store("rec-old", sequence, chunkOf(sequence)));
    h.server.hold(1);
    h.server.hold(3);
    h.coordinator->sessionDidSignIn();
    ASSERT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
    ASSERT_TRUE(finish(h));
    EXPECT_EQ(h.coordinator->phase(), Phase::success);
    EXPECT_EQ(h.server.finalizeBodies().at(0).at("diagnostics").at("lastSequence"), 3);
    // Chunk 9 is no part of the three-chunk recording that was finalised: its file stays.
    EXPECT_EQ(h.chunkStore->storedSequences("rec-old"), (std::vector<std::int64_t>{9}));
    EXPECT_FALSE(h.server.storedChunks().contains(9));
}

// A lost chunk at the end that no one knows was made (a list once named it) is not made up:
// the recording ends before it, and the user hears its end may be missing.
TEST(CoordinatorLostChunks, AnUnknownChunkAtTheEndIsCutNotFilled) {
    CoordinatorHarness h;
    h.recoveryStore->save(recordOf(RecordingManifest::Stage::stopped, 4));
    for (const std::int64_t sequence : {1, 2, 3}) {
        ASSERT_TRUE(h.chunkStore->store("rec-old", sequence, chunkOf(sequence)));
        h.server.hold(sequence);
    }
    h.coordinator->sessionDidSignIn();
    ASSERT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
    ASSERT_TRUE(finish(h));
    EXPECT_EQ(h.coordinator->phase(), Phase::success);
    EXPECT_EQ(h.server.finalizeBodies().at(0).at("diagnostics").at("lastSequence"), 3);
    EXPECT_FALSE(h.server.storedChunks().contains(4));
    const auto summary = h.coordinator->successSummary();
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->endMayBeMissing);
    EXPECT_TRUE(summary->lostStretches.empty());
    EXPECT_EQ(summary->durationSeconds, 24);
}

// Numbers in the record that no run can have written give plausible lengths, never an overflow.
TEST(CoordinatorLostChunks, ImpossibleNumbersInTheRecordAreHeldToWhatCanBe) {
    struct Case {
        const char* name;
        std::function<void(RecordingManifest&)> damage;
    };
    using namespace std::chrono;
    const std::vector<Case> cases{
        {"saved after now", [](RecordingManifest& r) { r.savedAt = CoordinatorHarness::start + hours(24 * 365 * 5); }},
        {"saved before the start", [](RecordingManifest& r) { r.savedAt = r.startedAt - hours(1); }},
        {"saved 300 years before the start", [](RecordingManifest& r) { r.savedAt = yearsBefore(r.startedAt, 300); }},
        {"started 300 years ago", [](RecordingManifest& r) {
             r.startedAt = yearsBefore(CoordinatorHarness::start, 300);
             r.savedAt = r.startedAt + seconds(24);
         }},
        {"paused for less than nothing", [](RecordingManifest& r) { r.totalPausedMs = -3'600'000; }},
        {"paused for 1e300 ms", [](RecordingManifest& r) { r.totalPausedMs = 1e300; }},
        {"paused after now", [](RecordingManifest& r) {
             r.isPaused = true;
             r.pausedAt = CoordinatorHarness::start + hours(24);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        // Three chunks whose audio cannot be read: the record's numbers are all there is to go by.
        auto record = recordOf(RecordingManifest::Stage::active, 3);
        c.damage(record);
        h.recoveryStore->save(record);
        for (const std::int64_t sequence : {1, 2, 3}) {
            ASSERT_TRUE(h.chunkStore->store("rec-old", sequence, std::vector<std::uint8_t>(64, 0x11)));
        }
        h.coordinator->sessionDidSignIn();
        ASSERT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
        const auto stopped = h.record();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->elapsedSeconds, 24);
        EXPECT_GE(stopped->totalPausedMs, 0);
        // The timer's reads stay within what a date holds.
        EXPECT_GE(h.coordinator->elapsedActiveSeconds(), 0);
        ASSERT_TRUE(h.coordinator->timerAnchor());
        EXPECT_LE(h.coordinator->timerAnchor()->start, h.clock->now());
        ASSERT_TRUE(finish(h));
        EXPECT_EQ(h.coordinator->phase(), Phase::success);
        ASSERT_TRUE(h.coordinator->successSummary());
        EXPECT_EQ(h.coordinator->successSummary()->durationSeconds, 24);
    }
}
