/*
 * Drives a RecordingCoordinator through recordings with a scripted recorder, a test backend and a
 * clock that the tests move, all held by a CoordinatorHarness. The usual route is startRecording,
 * recordChunks, stopAndReachReview, confirmSpeakers and submitShare, after which the tests compare
 * the phase, the record, the chunk files and the requests the server saw. A call that waits on the
 * clock runs through inBackground while driveUntil moves time, since on the test's own thread it
 * would leave nobody to move it. Before moving the clock by hand, a test often waits with
 * waitForSleepers, so that the step does not pass before a task has begun its wait.
 */
#include "tests/KavrelCore/Coordinator/CoordinatorHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <filesystem>
#include <future>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;

namespace {

// Stops a running recording and waits until the speaker review opens.
void stopAndReachReview(CoordinatorHarness& h) {
    h.coordinator->stopTapped();
    h.coordinator->stopConfirmed();
    // The stop first passes through processingMapping, whose lines take clock time, so the review
    // is not open yet when stopConfirmed returns.
    ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
}

}  // namespace

// The full route with nothing going wrong, and the test here that looks at the contents of the
// finalise body. The counts build on each other: three chunks and one more at the stop give
// sequence 4, and 120 seconds of recording give the length in the record and in the summary.
TEST(CoordinatorFlow, ARecordingFromTheStartToTheSuccessSummary) {
    CoordinatorHarness h;
    h.startRecording();
    ASSERT_EQ(h.coordinator->phase(), Phase::recording);
    EXPECT_FALSE(h.coordinator->startBlocker());
    EXPECT_EQ(h.coordinator->currentRecordingId(), "rec-1");
    // Compares the whole history, so a phase that is skipped, repeated or out of order fails here
    // even though the last one is right.
    EXPECT_EQ(h.phases(), (std::vector<Phase>{Phase::idle, Phase::preflightCheck, Phase::initRecording,
                                              Phase::startingNativeRecorder, Phase::recording}));
    const auto init = h.backend.requests("POST", "/functions/v1/init-recording").at(0);
    EXPECT_EQ(init.header("Authorization"), "Bearer user-token");
    EXPECT_EQ(init.jsonBody().at("language"), "en");
    EXPECT_EQ(init.jsonBody().at("audio_mode"), "off");
    auto record = h.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stage, RecordingManifest::Stage::active);
    EXPECT_EQ(record->userId, "user-1");

    h.recordChunks(3);
    h.clock->advance(120);
    // Takes the current script, changes one setting and hands it back, so the rest of the
    // recorder's behaviour stays. The stop will now deliver a last chunk of its own.
    h.recorder->setScript([&] {
        auto script = h.recorder->script();
        script.finalChunkOnStop = true;
        return script;
    }());
    stopAndReachReview(h);
    record = h.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stage, RecordingManifest::Stage::stopped);
    // Three chunks while recording and the one from the stop. A record written before that last
    // chunk came in would say 3.
    EXPECT_EQ(record->lastSequence, 4);
    EXPECT_EQ(record->elapsedSeconds, 120);
    const auto speakers = h.coordinator->speakerList();
    ASSERT_EQ(speakers.speakers.size(), 3u);
    EXPECT_EQ(speakers.speakers[0].name, "Ann");
    EXPECT_TRUE(speakers.speakers[0].isHost);
    EXPECT_EQ(speakers.speakers[2].name, "Carla");

    // Review and upload take long; the summary keeps the recorded length.
    h.clock->advance(900);
    h.coordinator->confirmSpeakers();
    h.coordinator->updateShare([](ShareComposer& share) {
        share.pendingInput = "Piet@Example.com";
        share.includeTranscription = false;
    });
    // The address is still typed text, so this first submit just turns it into a recipient and
    // returns. The second submit starts the finalise, waits on the clock and therefore runs in the
    // background.
    EXPECT_EQ(h.coordinator->submitShare(true), RecordingCoordinator::SubmitOutcome::committedPendingInput);
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
    EXPECT_EQ(submitted.get(), RecordingCoordinator::SubmitOutcome::started);
    ASSERT_EQ(h.coordinator->phase(), Phase::success);

    EXPECT_EQ(h.coordinator->successSummary(), (SuccessSummary{"Weekstart", 120, 1}));
    const auto bodies = h.server.finalizeBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].at("recording_id"), "rec-1");
    EXPECT_EQ(bodies[0].at("output_language"), "en");
    EXPECT_EQ(bodies[0].at("include_transcription"), false);
    EXPECT_EQ(bodies[0].at("participants"), (nlohmann::json{"Ann", "Bob", "Carla"}));
    EXPECT_EQ(bodies[0].at("recipients"), nlohmann::json::parse(R"([{"email":"piet@example.com"}])"));
    EXPECT_EQ(bodies[0].at("diagnostics").at("lastSequence"), 4);
    EXPECT_EQ(h.backend.requests("POST", "/functions/v1/finalize-recording").at(0).header("Authorization"),
              "Bearer user-token");
    // With the finalise answered, nothing is left to recover: both the record and the chunk files
    // are gone.
    EXPECT_FALSE(h.record());
    EXPECT_TRUE(h.chunkStore->storedSequences("rec-1").empty());
    // The hook's call may come after submitShare has returned, so it is waited for.
    ASSERT_TRUE(CoordinatorHarness::eventually([&] { return h.successHookCalls().size() == 1; }));
    EXPECT_EQ(h.successHookCalls()[0].names, (std::vector<std::string>{"Ann", "Bob", "Carla"}));

    h.coordinator->dismissToIdle();
    EXPECT_EQ(h.coordinator->phase(), Phase::idle);
}

// The first rows break more than the check they name: denyEverything takes away all permissions
// and microphones, and each following row gives one of them back. The blocker that is reported
// therefore shows which check comes first: update, microphone permission, system audio permission,
// device. The remaining rows break one thing each.
TEST(CoordinatorFlow, StartBlockersInTheirOrder) {
    using Script = ScriptedRecorder::Script;
    struct Case {
        const char* name;
        // Runs before the harness exists, because the harness takes its options when it is built.
        std::function<void(Script&, CoordinatorHarness::Options&, PreflightContext&)> setUp;
        // When empty, the server keeps its usual answer to the init request.
        std::optional<CannedResponse> initAnswer;
        StartBlocker blocker;
        Phase phase;
        // Init requests that reach the backend during the first start. 0 means the start was
        // refused before that, or, in the offline row, that the request went to another address.
        std::size_t initCalls;
    };
    const auto denyEverything = [](Script& script) {
        script.microphone = PermissionState::denied;
        // Denied after the request as well, so a row that sets the microphone to notDetermined
        // still ends in a refusal once the user has been asked.
        script.microphoneAfterRequest = PermissionState::denied;
        script.systemAudio = PermissionState::denied;
        script.microphones.clear();
    };
    // For the rows whose trouble comes from the init answer alone.
    const auto nothing = [](Script&, CoordinatorHarness::Options&, PreflightContext&) {};
    const std::vector<Case> cases{
        {"update first",
         [&](Script& s, auto& o, auto&) {
             denyEverything(s);
             o.isUpdateRequired = [] { return true; };
         },
         {}, StartBlocker::updateRequired(), Phase::updateRequired, 0},
        {"microphone even after asking",
         [&](Script& s, auto&, auto& c) {
             denyEverything(s);
             s.microphone = PermissionState::notDetermined;
             c.systemAudioMode = SystemAudioMode::system;
         },
         {}, StartBlocker::microphonePermission(), Phase::permissionMicrophoneNeeded, 0},
        {"system audio after an asked microphone",
         [&](Script& s, auto&, auto& c) {
             denyEverything(s);
             s.microphone = PermissionState::notDetermined;
             s.microphoneAfterRequest = PermissionState::granted;
             c.systemAudioMode = SystemAudioMode::app;
         },
         {}, StartBlocker::systemAudioPermission(), Phase::permissionSystemAudioNeeded, 0},
        {"no microphone; system audio off is never asked",
         [&](Script& s, auto&, auto&) {
             denyEverything(s);
             s.microphone = PermissionState::granted;
         },
         {}, StartBlocker::audioDeviceMissing(), Phase::audioDeviceMissing, 0},
        {"disk", [](Script&, auto& o, auto&) { o.timings.minDiskBytes = std::numeric_limits<std::int64_t>::max(); },
         {}, StartBlocker::insufficientDiskSpace(), Phase::limitBlocked, 0},
        {"backend message", nothing,
         CannedResponse::json(500, R"({"error_code":"quota","message":"Quotum bereikt <b>nu</b>"})"),
         StartBlocker::backend("Quotum bereikt <b>nu</b>"), Phase::errorRecoverable, 1},
        {"backend without message", nothing, CannedResponse::json(503, ""),
         StartBlocker::backend("Opname kon niet worden gestart."), Phase::errorRecoverable, 1},
        {"offline", [](Script&, auto& o, auto&) { o.backendURL = "http://127.0.0.1:9"; }, {},
         StartBlocker::offline(), Phase::errorRecoverable, 0},
        {"native start",
         [](Script& s, auto&, auto&) { s.startFailure = RecorderError::startFailed("device busy"); }, {},
         StartBlocker::backend("De opname kon niet native worden gestart."), Phase::errorRecoverable, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        CoordinatorHarness::Options options;
        PreflightContext context = CoordinatorHarness::defaultContext();
        c.setUp(script, options, context);
        CoordinatorHarness h(options);
        h.recorder->setScript(script);
        if (c.initAnswer) h.server.setInitAnswer(*c.initAnswer);
        h.coordinator->sessionDidSignIn();
        h.coordinator->startRecording(context);

        EXPECT_EQ(h.coordinator->startBlocker(), c.blocker);
        EXPECT_EQ(h.coordinator->phase(), c.phase);
        EXPECT_EQ(h.backend.requests("POST", "/functions/v1/init-recording").size(), c.initCalls);
        // System audio is checked when its mode is on and no earlier check has refused the start.
        // In the row "microphone even after asking" the mode is system, yet the expected number of
        // checks is 0, because the microphone refusal comes first.
        const bool systemAudioAsked = context.systemAudioMode != SystemAudioMode::off &&
                                      c.blocker != StartBlocker::updateRequired() &&
                                      c.blocker != StartBlocker::microphonePermission();
        EXPECT_EQ(h.recorder->systemAudioChecks() > 0, systemAudioAsked);
        EXPECT_FALSE(h.record());
        if (c.phase == Phase::errorRecoverable) {
            // An error of the start offers a new start, not a finalise retry.
            EXPECT_FALSE(h.coordinator->canRetryFinalize());
            h.coordinator->retryFinalize();
            // The retry runs the whole start again, so the init requests double: 1 becomes 2 where
            // the backend was reached, and 0 stays 0 when offline.
            EXPECT_EQ(h.backend.requests("POST", "/functions/v1/init-recording").size(), c.initCalls * 2);
            EXPECT_TRUE(h.server.finalizeBodies().empty());
        }
    }
}

// The recorder fails after the backend has registered the recording. So there is an id to report
// the failure under, but no recording to recover.
TEST(CoordinatorFlow, NativeStartFailureReportsItsDiagnosticsAndKeepsNoRecord) {
    CoordinatorHarness h;
    auto script = h.recorder->script();
    script.startFailure = RecorderError::startFailed("device busy");
    h.recorder->setScript(script);
    h.startRecording();
    EXPECT_EQ(h.coordinator->currentRecordingId(), "rec-1");
    const auto syncs = h.server.diagnosticSyncs();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].at("user_id"), "user-1");
    EXPECT_EQ(syncs[0].at("diagnostics").at("fatalErrorCode"), "NATIVE_START_FAILED");
    // Diagnostics go to the same address as a finalise, so the first request there is the report
    // counted above.
    EXPECT_EQ(h.backend.requests("POST", "/functions/v1/finalize-recording").at(0).header("Authorization"),
              "Bearer user-token");
    EXPECT_FALSE(h.record());
    EXPECT_EQ(h.clock->sleeperCount(), 0);  // no watchdog
}

// Pauses twice, once for 10 seconds and once up to the limit. The active time stays at 30 seconds
// throughout, while the paused time adds up in milliseconds.
TEST(CoordinatorFlow, PauseResumeHeartbeatAndTheMaximumPause) {
    CoordinatorHarness::Options options;
    options.timings.maxPause = 200;
    CoordinatorHarness h(options);
    h.startRecording();
    h.recordChunks(2);
    h.clock->advance(30);

    h.coordinator->pauseRecording();
    ASSERT_EQ(h.coordinator->phase(), Phase::pausedUser);
    EXPECT_TRUE(h.record()->isPaused);
    ASSERT_EQ(h.server.diagnosticSyncs().size(), 1u);  // the first heartbeat goes out at once
    h.clock->advance(10);
    h.coordinator->resumeRecording();
    ASSERT_EQ(h.coordinator->phase(), Phase::recording);
    // The 10 seconds between pause and resume. pausedAt is empty again, since a finished pause is
    // kept only in the total.
    EXPECT_EQ(h.record()->totalPausedMs, 10000);
    EXPECT_FALSE(h.record()->pausedAt);
    EXPECT_EQ(h.coordinator->elapsedActiveSeconds(), 30);

    h.coordinator->pauseRecording();
    h.coordinator->pauseRecording();  // a second pause changes nothing
    // One for each real pause: the repeated call did not get through to the recorder, and it sent
    // no heartbeat either, as the next line shows.
    EXPECT_EQ(h.recorder->pauseCalls(), 2);
    ASSERT_EQ(h.server.diagnosticSyncs().size(), 2u);
    // Both timers must be asleep before the clock moves. A heartbeat that began its wait after the
    // step would count its time from there, and the third sync would not come.
    ASSERT_TRUE(h.clock->waitForSleepers(2));  // heartbeat and maximum pause
    h.clock->advance(60);
    // One sync for each of the two pauses and one from the heartbeat timer after 60 seconds.
    ASSERT_TRUE(CoordinatorHarness::eventually([&] { return h.server.diagnosticSyncs().size() == 3; }));
    const auto beat = h.server.diagnosticSyncs().back().at("diagnostics");
    EXPECT_EQ(beat.at("isPaused"), true);
    EXPECT_EQ(beat.at("totalPausedMs"), 70000);  // 10 s finished and 60 s running

    ASSERT_TRUE(h.clock->waitForSleepers(2));
    // With the 60 seconds before, this makes 200, the maxPause set above.
    h.clock->advance(140);  // past the maximum pause
    ASSERT_TRUE(CoordinatorHarness::eventually([&] { return h.coordinator->phase() == Phase::processingMapping; }));
    // The stop runs on the pause limit's own thread and goes on past the phase change (the
    // observers, the processing sequence): it has ended once that sequence waits on the clock.
    ASSERT_TRUE(h.clock->waitForSleepers(1));
    EXPECT_TRUE(h.diagnosticsHold("max pause exceeded — auto safe stop"));
    const auto record = h.record();
    EXPECT_EQ(record->stage, RecordingManifest::Stage::stopped);
    EXPECT_EQ(record->lastSequence, 2);
    // The pauses of 10 and 200 seconds are left out of the recorded length.
    EXPECT_EQ(record->elapsedSeconds, 30);
    EXPECT_EQ(h.recorder->stopCalls(), 1);
}

// The stop at the pause limit runs on the limit's own task. An owner that ends the coordinator's
// work in the middle of it (a sign-out, or the app's shutdown) waits for that stop: when the owner
// returns, capture has stopped once, the stopped record is on disk, and nothing of the
// coordinator runs on to call into what the owner is about to tear down.
TEST(CoordinatorFlow, AnOwnerEndingTheTasksWaitsForTheStopAtThePauseLimit) {
    struct Row {
        const char* owner;
        std::function<void(RecordingCoordinator&)> end;
        // The sign-out sets a phase of its own. endTasks sets none, so the phase stays where the
        // stop had brought it.
        Phase phaseAfter;
    };
    const Row rows[] = {
        {"sign-out", [](RecordingCoordinator& c) { c.sessionDidSignOut(); }, Phase::signedOut},
        {"shutdown", [](RecordingCoordinator& c) { c.endTasks(); }, Phase::processingMapping},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.owner);
        // Holds the recorder's stop until the owner either asks the stop's task to end (and so
        // waits for it) or has returned without it.
        struct Hold {
            // Guards the three flags. `changed` is notified when a flag the wait looks at is set
            // and when the task is asked to end.
            std::mutex lock;
            std::condition_variable changed;
            bool entered = false;
            // Whether the stop began in a task that was already cancelled, in which case its own
            // waits could have been cut short.
            bool ranCancelled = false;
            bool ownerReturned = false;
        };
        const auto hold = std::make_shared<Hold>();

        CoordinatorHarness::Options options;
        options.timings.maxPause = 200;
        CoordinatorHarness h(options);
        auto script = h.recorder->script();
        script.whileStopping = [hold] {
            // Read first, because later the same question also gives true when the owner cancels
            // the task in the middle of the stop, which is the case this test wants.
            const bool cancelledAtEntry = Task::isCurrentCancelled();
            // Made before the lock below is taken: on a token that is already stopped the callback
            // runs inside this constructor, and it takes the same lock. It locks before notifying
            // so that the wake-up cannot fall between the wait's check and its sleep. On the way
            // out the guard is released first, so a callback still running can finish before the
            // destructor of `asked` returns.
            std::stop_callback asked(Task::currentStopToken(), [hold] {
                std::lock_guard guard(hold->lock);
                hold->changed.notify_all();
            });
            std::unique_lock guard(hold->lock);
            hold->entered = true;
            hold->ranCancelled = cancelledAtEntry;
            hold->changed.notify_all();
            // A task cancelled from the start gives no sign of the owner's request, so then the
            // wait ends with ownerReturned alone.
            hold->changed.wait(guard, [&] {
                return hold->ownerReturned || (!cancelledAtEntry && Task::isCurrentCancelled());
            });
        };
        h.recorder->setScript(script);

        h.startRecording();
        h.recordChunks(2);
        h.clock->advance(30);
        h.coordinator->pauseRecording();
        ASSERT_EQ(h.coordinator->phase(), Phase::pausedUser);
        ASSERT_TRUE(h.clock->waitForSleepers(2));  // heartbeat and maximum pause
        h.clock->advance(200);
        // The owner may step in only once the stop is under way; any earlier and there would be no
        // stop to wait for.
        ASSERT_TRUE(CoordinatorHarness::eventually([&] {
            std::lock_guard guard(hold->lock);
            return hold->entered;
        }));

        row.end(*h.coordinator);
        // The record and the sleepers are read right after the owner returns and before the hold
        // is released, so they show what the owner itself finds. Read later, they could hide an
        // owner that had not waited.
        const auto record = h.record();
        const auto sleepers = h.clock->sleeperCount();
        {
            std::lock_guard guard(hold->lock);
            // If the owner did not wait, the stop is still held. This lets it go, so the test ends
            // with failed checks instead of hanging.
            hold->ownerReturned = true;
            hold->changed.notify_all();
        }
        EXPECT_FALSE(hold->ranCancelled);  // nothing the stop waits on is cut short
        ASSERT_TRUE(record);
        EXPECT_EQ(record->stage, RecordingManifest::Stage::stopped);
        EXPECT_EQ(record->lastSequence, 2);
        EXPECT_EQ(sleepers, 0);  // no heartbeat, no processing sequence left waiting
        EXPECT_EQ(h.coordinator->phase(), row.phaseAfter);
        EXPECT_EQ(h.recorder->stopCalls(), 1);
        EXPECT_TRUE(h.diagnosticsHold("max pause exceeded — auto safe stop"));
    }
}

// Checks the times at which the lines change, counted from the stop: 0.75, 1.5 and 1.95 seconds,
// with the review at 2.3. The first line, secured, is there at once.
TEST(CoordinatorFlow, TheProcessingLinesKeepTheirTimes) {
    CoordinatorHarness h;
    h.startRecording();
    h.recordChunks(3);
    h.clock->advance(30);
    h.coordinator->stopTapped();
    h.coordinator->stopConfirmed();
    ASSERT_EQ(h.coordinator->phase(), Phase::processingMapping);
    EXPECT_EQ(h.coordinator->processingLine(), ProcessingLine::secured);
    // The lookup finds the names at once; only the processing sequence waits on the clock.
    ASSERT_TRUE(CoordinatorHarness::eventually([&] { return h.diagnosticsHold("mapping outcome: "); }));
    ASSERT_TRUE(h.clock->waitForSleepers(1));

    // Moves the clock, waits for the line, and then waits until the sequence sleeps again. Without
    // that last wait the next step could run before the next pause has begun, and the times would
    // shift.
    const auto step = [&](double seconds, ProcessingLine line) {
        h.clock->advance(seconds);
        ASSERT_TRUE(CoordinatorHarness::eventually([&] { return h.coordinator->processingLine() == line; }));
        ASSERT_TRUE(h.clock->waitForSleepers(1));
    };
    step(0.75, ProcessingLine::searching);
    // 0.75 and 0.74 make 1.49 seconds, just short of the change at 1.5. The next step adds the
    // missing hundredth.
    h.clock->advance(0.74);
    EXPECT_EQ(h.clock->sleeperCount(), 1);  // the step did not end the wait
    EXPECT_EQ(h.coordinator->processingLine(), ProcessingLine::searching);
    step(0.01, ProcessingLine::preparingList);  // 1.5 s after the stop
    step(0.45, ProcessingLine::ready);          // 1.95 s
    // Not done through `step`, which would wait for another line and another sleeper; after this
    // pause the phase changes instead.
    h.clock->advance(0.35);                     // 2.3 s
    ASSERT_TRUE(CoordinatorHarness::eventually([&] { return h.coordinator->phase() == Phase::speakerReview; }));
    EXPECT_EQ(h.coordinator->speakerList().speakers.size(), 3u);
    EXPECT_TRUE(h.diagnosticsHold("mapping outcome: names(2 names)"));
    // The diagnostics give the number of names found and leave the name itself out.
    EXPECT_FALSE(h.diagnosticsHold("Carla"));
}

// The submit waits for chunk 2 in vain and ends in an error that keeps everything needed for
// another try. The retry then sends the chunk and finalises in one go.
TEST(CoordinatorFlow, AMissingChunkEndsInARecoverableErrorAndARetryFinishes) {
    CoordinatorHarness h;
    // Set before the start, so that the first upload of chunk 2 already fails.
    h.server.failUploadsOf({2});
    h.startRecording();
    h.recordChunks(3);
    ASSERT_EQ(h.uploader->failedChunks().size(), 1u);
    stopAndReachReview(h);
    h.coordinator->confirmSpeakers();

    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
    ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
    EXPECT_EQ(h.coordinator->missingChunks(), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(h.coordinator->canRetryFinalize());
    EXPECT_TRUE(h.diagnosticsHold("uploads incomplete; missing=[2]"));
    EXPECT_TRUE(h.record());
    // Every file stays until the finalise answer, the acknowledged ones too.
    EXPECT_EQ(h.chunkStore->storedSequences("rec-1"), (std::vector<std::int64_t>{1, 2, 3}));
    // No finalise goes out while a chunk is missing; otherwise the backend would process a
    // recording with a gap.
    EXPECT_TRUE(h.server.finalizeBodies().empty());

    // Mended before the retry, because the retry sends chunk 2 again as part of its own run.
    h.server.failUploadsOf({});
    auto retried = h.inBackground([&] { h.coordinator->retryFinalize(); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(retried); }));
    EXPECT_EQ(h.coordinator->phase(), Phase::success);
    EXPECT_EQ(h.server.storedChunks(), (std::set<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(h.server.finalizeBodies().size(), 1u);
}

TEST(CoordinatorFlow, LiveEventsRaiseWarningsAndAFatalErrorOnlyEndsARecording) {
    CoordinatorHarness h;
    h.coordinator->sessionDidSignIn();
    // Without a recording there is nothing to end, so even this error leaves the phase alone. The
    // same error ends the recording further down.
    h.recorder->emitAudioError({"ENGINE_STALLED_PERMANENT", "stalled"});
    EXPECT_EQ(h.coordinator->phase(), Phase::idle);

    h.coordinator->startRecording(h.context());
    RecorderStateChange route;
    route.state = RecorderState::routeChanged;
    route.inputName = "USB";
    h.recorder->emitStateChange(route);
    // A change of input is shown as a warning beside the recording and, unlike silence, does not
    // change the phase.
    EXPECT_EQ(h.coordinator->phase(), Phase::recording);
    EXPECT_EQ(h.coordinator->warnings().routeChange, "USB");
    h.recorder->emitAudioError({"SILENT_AUDIO_DETECTED", "silence"});
    EXPECT_EQ(h.coordinator->phase(), Phase::recordingNoAudioWarning);
    // A chunk that comes in ends the silence warning, both the flag and the phase.
    h.recordChunks(1);
    EXPECT_EQ(h.coordinator->phase(), Phase::recording);
    EXPECT_FALSE(h.coordinator->warnings().noAudio);

    h.recorder->emitAudioError({"ENGINE_STALLED_PERMANENT", "stalled"});
    // The recording has ended but is not lost: it can still be finalised from here.
    EXPECT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
    EXPECT_TRUE(h.coordinator->canRetryFinalize());
}

// The warning that the microphone is missing ends when the recorder says one records again; a
// warning about anything else stays, and so does this one on any other report.
TEST(CoordinatorFlow, AMicrophoneThatRecordsAgainEndsOnlyTheWarningThatItWasMissing) {
    // One warning, the `recording` report that follows it, and whether that report takes the
    // warning away.
    struct Row {
        const char* what;
        AudioErrorEvent warning;
        std::optional<std::string> reason;  // of the `recording` report that follows
        bool cleared;
    };
    // The warning and the reason decide together. NO_MICROPHONE_INPUT goes with
    // microphoneBackReason and stays with another reason or none. ENGINE_RESTART_FAILED goes with
    // that same reason when its cause was noMicrophoneCause, and stays when no cause was given.
    const Row rows[] = {
        {"missing, then back", {"NO_MICROPHONE_INPUT", "-"}, std::string(microphoneBackReason), true},
        {"missing, then restarted", {"NO_MICROPHONE_INPUT", "-"}, std::string("restarted"), false},
        {"missing, then recording", {"NO_MICROPHONE_INPUT", "-"}, std::nullopt, false},
        {"a restart without a microphone, then back", {"ENGINE_RESTART_FAILED", "-", std::string(noMicrophoneCause)},
         std::string(microphoneBackReason), true},
        {"a restart that failed otherwise, then back", {"ENGINE_RESTART_FAILED", "-"}, std::string(microphoneBackReason), false},
        {"another device problem, then back", {"DEVICE_GONE", "Microfoon storing"}, std::string(microphoneBackReason), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CoordinatorHarness h;
        h.coordinator->sessionDidSignIn();
        h.coordinator->startRecording(h.context());
        ASSERT_EQ(h.coordinator->phase(), Phase::recording);
        h.recorder->emitAudioError(row.warning);
        ASSERT_EQ(h.coordinator->phase(), Phase::recordingDeviceWarning);
        // Kept so that a warning that stays can be compared in full: it must be the same warning,
        // not merely some warning.
        const auto warning = h.coordinator->warnings().deviceWarning;
        ASSERT_TRUE(warning);
        RecorderStateChange recording;
        recording.state = RecorderState::recording;
        recording.reason = row.reason;
        h.recorder->emitStateChange(recording);
        EXPECT_EQ(h.coordinator->phase(), row.cleared ? Phase::recording : Phase::recordingDeviceWarning);
        EXPECT_EQ(h.coordinator->warnings().deviceWarning, row.cleared ? std::nullopt : warning);
    }
}

TEST(CoordinatorFlow, TemplateAndLanguageSettersStoreUnderTheLockAndTick) {
    CoordinatorHarness h;
    // Atomic, since the coordinator may call the observer from a thread other than the test's.
    std::atomic<int> ticks{0};
    h.coordinator->onTick([&] { ++ticks; });

    // Without a recording there is no context: the language stays "nl" and nobody is told.
    h.coordinator->updateOutputLanguage("en");
    EXPECT_EQ(h.coordinator->outputLanguage(), "nl");
    EXPECT_EQ(ticks.load(), 0);

    h.coordinator->setSelectedTemplateId(std::string("tpl-1"));
    EXPECT_EQ(h.coordinator->selectedTemplateId(), "tpl-1");
    EXPECT_EQ(ticks.load(), 1);
    // Clearing the template is a change like setting one, so it ticks as well.
    h.coordinator->setSelectedTemplateId(std::nullopt);
    EXPECT_FALSE(h.coordinator->selectedTemplateId());
    EXPECT_EQ(ticks.load(), 2);

    h.startRecording();
    // Taken after the start, whose own ticks must not be counted.
    const int before = ticks.load();
    // A real change: the recording starts with "en", as the init request and the finalise body in
    // the first test show.
    h.coordinator->updateOutputLanguage("nl");
    EXPECT_EQ(h.coordinator->outputLanguage(), "nl");
    EXPECT_EQ(ticks.load(), before + 1);
}

// An acknowledged upload is not taken as final. The finalise looks at the server's list once more,
// finds chunk 2 gone and sends it again from the file that was kept.
TEST(CoordinatorFlow, AChunkTheServerLosesAfterAcknowledgingItIsSentAgainBeforeTheFinalise) {
    CoordinatorHarness h;
    h.startRecording();
    h.recordChunks(3);
    stopAndReachReview(h);
    // The pre-verification has the server's word on every chunk; the files stay all the same.
    ASSERT_TRUE(h.driveUntil([&] { return h.diagnosticsHold("pre-verificatie compleet"); }));
    EXPECT_EQ(h.chunkStore->storedSequences("rec-1"), (std::vector<std::int64_t>{1, 2, 3}));

    h.server.lose(2);
    h.coordinator->confirmSpeakers();
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
    EXPECT_EQ(h.coordinator->phase(), Phase::success);
    // The first upload and the one after the loss. The other chunks are not what this line is
    // about; the success above shows the list was complete in the end.
    EXPECT_EQ(h.server.uploadCounts().at(2), 2);
    EXPECT_EQ(h.server.finalizeBodies().size(), 1u);
    EXPECT_TRUE(h.chunkStore->storedSequences("rec-1").empty());  // gone with the finalise answer
}

// Sets up a race on purpose: a listing says chunk 4 is missing, and the chunk arrives before that
// answer is acted on. Acting on the old answer would send the chunk twice.
TEST(CoordinatorFlow, AChunkWhoseUploadEndsBetweenALookAndItsKickIsSentOnce) {
    CoordinatorHarness h;
    h.startRecording();
    h.recordChunks(3);
    h.server.failUploadsOf({4});
    h.recordChunks(2);  // 4 fails, 5 arrives: the server's list shows 4 as a gap
    ASSERT_EQ(h.server.storedChunks(), (std::set<std::int64_t>{1, 2, 3, 5}));
    stopAndReachReview(h);
    h.coordinator->confirmSpeakers();

    // The finalise sends 4 again. Its upload is held until a look of the wait has made its
    // answer (4 missing), then ends before that answer arrives: the look is a moment old when
    // its kick comes, and 4 is idle by then.
    h.server.holdUploadsOf({4});
    // Lifted after the hold is in place, so that no upload of 4 can slip through in between.
    h.server.failUploadsOf({});
    // Declared apart from its body because the lambda passes itself to onNextListing again, and so
    // must capture its own name by reference.
    std::function<void()> staleLook;
    staleLook = [&h, &staleLook] {
        // The check that runs during the reviews asks for listings too. Those come before the
        // finalise has queued chunk 4 again, so waiting for a held upload then would be in vain.
        if (h.coordinator->phase() != Phase::waitingForUploads) {
            h.server.onNextListing(staleLook);  // a look of the reviews: the next one then
            return;
        }
        // The upload must have reached the server before it is released, or there would be nothing
        // to let through while this listing is still open.
        EXPECT_TRUE(h.server.waitForHeldUpload(4));
        h.server.releaseUploads();
        // Waits until the uploader itself has noted chunk 4 as sent. Only then is the chunk idle
        // by the time the old listing arrives, which is the moment under test.
        EXPECT_TRUE(CoordinatorHarness::eventually([&h] {
            const auto uploaded = h.uploader->uploadedSequences();
            return std::find(uploaded.begin(), uploaded.end(), 4) != uploaded.end();
        }));
    };
    h.server.onNextListing(staleLook);
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
    EXPECT_EQ(h.coordinator->phase(), Phase::success);
    // Failed attempts are not counted here: chunk 4 failed once and still shows 1. A second
    // sending after the old listing would show 2.
    EXPECT_EQ(h.server.uploadCounts(), (std::map<std::int64_t, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
    EXPECT_EQ(h.server.finalizeBodies().size(), 1u);
}

// What the failed answer says about the backend decides when a chunk is sent again. After a 502,
// 503 or 504 the next upload that gets through is taken as a sign that the backend is back; after
// a 500 the chunk waits.
TEST(CoordinatorFlow, ChunksThatFailedWhileTheBackendWasUnreachableGoAgainOnceAnUploadGetsThrough) {
    struct Case {
        int status;
        bool againAtOnce;  ///< a gateway's answer says the backend was out of reach
    };
    for (const Case c : {Case{500, false}, Case{502, true}, Case{503, true}, Case{504, true}}) {
        SCOPED_TRACE(c.status);
        CoordinatorHarness h;
        h.startRecording();
        h.recordChunks(1);
        h.server.failUploadsOf({2}, c.status);
        h.recordChunks(1);
        // Makes sure chunk 2 has failed before the server is mended; otherwise it could get
        // through on its first try and the test would prove nothing.
        ASSERT_EQ(h.uploader->failedChunks().size(), 1u);
        h.server.failUploadsOf({});
        h.recordChunks(1);  // chunk 3 gets through
        if (c.againAtOnce) {
            EXPECT_TRUE(CoordinatorHarness::eventually([&] { return h.server.storedChunks().contains(2); }));
        } else {
            // Chunk 3 got through and chunk 2 was not sent along with it.
            EXPECT_EQ(h.server.storedChunks(), (std::set<std::int64_t>{1, 3}));  // it waits for the finalise
        }
        // Either way every chunk arrives once and the recording is finished.
        stopAndReachReview(h);
        h.coordinator->confirmSpeakers();
        auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
        ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
        EXPECT_EQ(h.coordinator->phase(), Phase::success);
        // In all four cases chunk 2 is stored by one upload, so the resending at once and the
        // finalise do not both send it.
        EXPECT_EQ(h.server.uploadCounts(), (std::map<std::int64_t, int>{{1, 1}, {2, 1}, {3, 1}}));
    }
}

// Without a token the finalise cannot succeed, so the submit gives up at once instead of using up
// its waiting time. All that was confirmed stays on disk, and the next sign-in takes it from
// there.
TEST(CoordinatorFlow, ASessionThatEndsBeforeTheFinaliseWaitsForTheNextSignInAndIsThenFinished) {
    CoordinatorHarness h;
    h.startRecording();
    h.recordChunks(2);
    stopAndReachReview(h);
    h.coordinator->confirmSpeakers();

    h.tokens->setCurrent(std::nullopt);  // the backend ended the session: no token to send
    const Date submittedAt = h.clock->now();
    // The check during the review has already asked for listings, so the number is compared with
    // this one and not with 0.
    const int listingsBefore = h.server.listings();
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    // At once: it ends without the clock moving at all, and nothing was asked of the server.
    ASSERT_TRUE(CoordinatorHarness::eventually([&] { return CoordinatorHarness::isReady(submitted); }));
    EXPECT_EQ(h.clock->now(), submittedAt);
    EXPECT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
    EXPECT_TRUE(h.coordinator->awaitsSignIn());
    // The error is about the session. Chunks are not reported as missing, since the server was not
    // asked.
    EXPECT_TRUE(h.coordinator->missingChunks().empty());
    EXPECT_EQ(h.server.listings(), listingsBefore);
    EXPECT_TRUE(h.diagnosticsHold("finalise waits for a new sign-in"));
    EXPECT_TRUE(h.server.finalizeBodies().empty());
    EXPECT_TRUE(h.record());
    EXPECT_EQ(h.chunkStore->storedSequences("rec-1"), (std::vector<std::int64_t>{1, 2}));

    // A new session takes a sign-out and a sign-in; the recording then goes straight on to its
    // finalise with the speakers and recipients confirmed before.
    h.coordinator->sessionDidSignOut();
    h.tokens->setCurrent("new-token");
    h.coordinator->sessionDidSignIn();
    // The call returns its decision while the finalise goes on by itself, so the clock has to be
    // driven until the success screen.
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"),
              RecordingCoordinator::RecoveryDecision::openedFinalizeFlow());
    ASSERT_TRUE(h.driveUntil([&] { return h.coordinator->phase() == Phase::success; }));
    EXPECT_FALSE(h.coordinator->awaitsSignIn());
    ASSERT_EQ(h.server.finalizeBodies().size(), 1u);
    EXPECT_EQ(h.backend.requests("POST", "/functions/v1/finalize-recording").back().header("Authorization"),
              "Bearer new-token");
    const auto phases = h.phases();
    // Going back from the newest phase, this finds the last idle, where the new session began. The
    // search on the next line covers just the phases after it, and getting its end back means that
    // no speaker review is among them.
    const auto resumed = std::find(phases.rbegin(), phases.rend(), Phase::idle);
    EXPECT_EQ(std::find(phases.rbegin(), resumed, Phase::speakerReview), resumed);  // nothing asked again
    EXPECT_FALSE(h.record());
}

TEST(CoordinatorFlow, AStartWhoseChunksCannotBeKeptIsRefusedBeforeAnythingIsRegisteredOrCaptured) {
    CoordinatorHarness h;
    // The chunk folder is a link to somewhere else: every chunk would be refused.
    const auto elsewhere = h.folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The link must carry the name the chunk store uses in this folder; under another name it
    // would go unnoticed and the start would succeed.
    std::filesystem::create_directory_symlink(elsewhere, h.folder.path() / "kavrel_chunks");
    h.coordinator->sessionDidSignIn();
    h.coordinator->startRecording(h.context());
    EXPECT_EQ(h.coordinator->phase(), Phase::limitBlocked);
    EXPECT_EQ(h.coordinator->startBlocker(), StartBlocker::storageUnavailable());
    // The folder is checked before the backend is asked, so no recording is registered that could
    // never hold a chunk.
    EXPECT_TRUE(h.backend.requests("POST", "/functions/v1/init-recording").empty());
    EXPECT_FALSE(h.recorder->runtimeState().recordingActive);
    EXPECT_FALSE(h.record());
}

TEST(CoordinatorFlow, AChunkThatCannotBeWrittenShowsAtOnceWhileRecording) {
    CoordinatorHarness h;
    h.startRecording();
    h.recordChunks(1);
    EXPECT_FALSE(h.coordinator->warnings().storageFailed);
    // The recording's chunk folder is swapped for a link: the next chunk cannot be stored.
    const auto folder = *h.chunkStore->chunkDirectory("rec-1");
    // Moved first, since the link needs the folder's name. Chunk 1 moves along with it.
    std::filesystem::rename(folder, folder.parent_path() / "moved");
    std::filesystem::create_directory_symlink(folder.parent_path() / "moved", folder);
    // Counted from here, so that the ticks of the start and of chunk 1 do not make the check below
    // pass.
    std::atomic<int> ticks{0};
    h.coordinator->onTick([&] { ++ticks; });
    h.recorder->emitChunk();
    EXPECT_TRUE(h.coordinator->warnings().storageFailed);
    EXPECT_GT(ticks.load(), 0);
    // The failure shows as a warning and the recording goes on.
    EXPECT_EQ(h.coordinator->phase(), Phase::recording);
}

// Goes through refuse, recheck, mend, recheck and start for each cause. The recheck clears a
// refusal only when its cause is gone, and it does not start a recording itself: it leads back to
// idle.
TEST(CoordinatorFlow, ARefusedStartIsLiftedOnceItsCauseIsMendedAndNotBefore) {
    using Script = ScriptedRecorder::Script;
    using Step = std::function<void(CoordinatorHarness&, Script&)>;
    struct Case {
        const char* name;
        // Runs before the start and changes either the script or the folder. mendIt undoes the
        // same thing after the refusal.
        Step breakIt;
        Step mendIt;
        StartBlocker blocker;
        Phase phase;
    };
    const auto chunks = [](CoordinatorHarness& h) { return std::filesystem::path(h.folder.path()) / "kavrel_chunks"; };
    const std::vector<Case> cases{
        {"microphone permission",
         [](CoordinatorHarness&, Script& s) { s.microphone = s.microphoneAfterRequest = PermissionState::denied; },
         [](CoordinatorHarness&, Script& s) { s.microphone = PermissionState::granted; },
         StartBlocker::microphonePermission(), Phase::permissionMicrophoneNeeded},
        {"computer sound permission", [](CoordinatorHarness&, Script& s) { s.systemAudio = PermissionState::denied; },
         [](CoordinatorHarness&, Script& s) { s.systemAudio = PermissionState::granted; },
         StartBlocker::systemAudioPermission(), Phase::permissionSystemAudioNeeded},
        {"no microphone", [](CoordinatorHarness&, Script& s) { s.microphones.clear(); },
         [](CoordinatorHarness&, Script& s) { s.microphones = Script{}.microphones; },
         StartBlocker::audioDeviceMissing(), Phase::audioDeviceMissing},
        {"chunk folder moved away behind a link",
         [chunks](CoordinatorHarness& h, Script&) {
             std::filesystem::create_directories(std::filesystem::path(h.folder.path()) / "elsewhere");
             std::filesystem::create_directory_symlink(std::filesystem::path(h.folder.path()) / "elsewhere", chunks(h));
         },
         // Put back: the link goes, and the folder is made anew where it belongs.
         [chunks](CoordinatorHarness& h, Script&) { std::filesystem::remove(chunks(h)); },
         StartBlocker::storageUnavailable(), Phase::limitBlocked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        PreflightContext context = CoordinatorHarness::defaultContext();
        // With system audio off, its permission would not be asked for and the second row would
        // not be refused.
        context.systemAudioMode = SystemAudioMode::system;
        Script script;
        c.breakIt(h, script);
        h.recorder->setScript(script);
        h.coordinator->sessionDidSignIn();
        h.coordinator->startRecording(context);
        ASSERT_EQ(h.coordinator->phase(), c.phase);
        ASSERT_EQ(h.coordinator->startBlocker(), c.blocker);

        // Still missing: the refusal stays as it was.
        EXPECT_FALSE(h.coordinator->recheckStartBlocker());
        EXPECT_EQ(h.coordinator->phase(), c.phase);
        EXPECT_EQ(h.coordinator->startBlocker(), c.blocker);

        c.mendIt(h, script);
        // Handed over once more, so that the recheck sees the mended permissions and microphones.
        h.recorder->setScript(script);
        EXPECT_TRUE(h.coordinator->recheckStartBlocker());
        EXPECT_EQ(h.coordinator->phase(), Phase::idle);
        EXPECT_EQ(h.coordinator->startBlocker(), std::nullopt);
        EXPECT_FALSE(h.coordinator->recheckStartBlocker());  // nothing left to lift

        // The same context as in the refused start, so it is the mended cause alone that lets it
        // through.
        h.coordinator->startRecording(context);
        EXPECT_EQ(h.coordinator->phase(), Phase::recording);
    }
}

TEST(CoordinatorFlow, TooLittleFreeDiskStaysRefusedUntilThereIsRoom) {
    CoordinatorHarness::Options options;
    // One byte under the minimum. The number is shared with the freeSpace function below, which
    // reads it anew at each call, so a later store is seen by the next check.
    const auto freeBytes = std::make_shared<std::atomic<std::int64_t>>(options.timings.minDiskBytes - 1);
    options.freeSpace = [freeBytes](const std::filesystem::path&) { return std::optional<std::int64_t>(freeBytes->load()); };
    CoordinatorHarness h(options);
    h.coordinator->sessionDidSignIn();
    h.coordinator->startRecording(CoordinatorHarness::defaultContext());
    ASSERT_EQ(h.coordinator->startBlocker(), StartBlocker::insufficientDiskSpace());
    // The refusal came before capture: the recorder was not started at all.
    ASSERT_EQ(h.recorder->startCalls(), 0);
    // One byte short: the refusal stays.
    EXPECT_FALSE(h.coordinator->recheckStartBlocker());
    EXPECT_EQ(h.coordinator->phase(), Phase::limitBlocked);
    EXPECT_EQ(h.coordinator->startBlocker(), StartBlocker::insufficientDiskSpace());

    // Room made elsewhere: exactly enough lifts it, and a start goes ahead.
    freeBytes->store(options.timings.minDiskBytes);
    // Free space equal to the minimum is enough; a start is refused below it, not at it.
    EXPECT_TRUE(h.coordinator->recheckStartBlocker());
    EXPECT_EQ(h.coordinator->phase(), Phase::idle);
    EXPECT_EQ(h.coordinator->startBlocker(), std::nullopt);
    h.coordinator->startRecording(CoordinatorHarness::defaultContext());
    EXPECT_EQ(h.coordinator->phase(), Phase::recording);
}

TEST(CoordinatorFlow, AnOutageThatEndsInsideTheWaitsLastIntervalFinishesWithoutAnError) {
    // Only the absolute limit (120 s) ends this wait; its polls back off through the outage and
    // its last pause runs from 90.5 s to the limit.
    CoordinatorHarness::Options options;
    options.finalize = FinalizeService::Config{0.5, 200, 120};
    CoordinatorHarness h(options);
    h.startRecording();
    h.recordChunks(2);
    // Set after the first two chunks, so that chunk 3 alone is missing when the review opens.
    h.server.failUploadsOf({3});
    h.recordChunks(1);
    stopAndReachReview(h);
    h.coordinator->confirmSpeakers();

    // The backend goes away: no list, and chunk 3 fails each time it is queued again, so that it
    // sits idle whenever a poll looks.
    h.server.setListingUnavailable(true);
    // The number rises for a listing that fails as well, which is what lets the wait below see the
    // first look during the outage.
    const int listedBefore = h.server.listings();
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    // The wait's first look goes out at once: wait for it without moving time, however long a
    // busy machine takes to start the submission.
    ASSERT_TRUE(h.eventually([&] { return h.server.listings() > listedBefore; }));
    // Read before time moves, so that the seconds counted from here match those of the wait
    // itself.
    const Date waitStarted = h.clock->now();
    // 100 seconds falls inside the last pause, between 90.5 and 120. The backend comes back while
    // no poll is due, which leaves its return to be found by the look at the limit.
    ASSERT_TRUE(h.driveUntil([&] { return secondsBetween(waitStarted, h.clock->now()) >= 100; }, 110));
    ASSERT_EQ(h.coordinator->phase(), Phase::waitingForUploads);
    h.server.failUploadsOf({});
    h.server.setListingUnavailable(false);

    // The last look finds the backend back and chunk 3 missing: it queues it again and waits for
    // that upload instead of giving up in the same step.
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }, 60));
    EXPECT_EQ(h.coordinator->phase(), Phase::success);
    // Shows that it was the look at the limit that found the backend back; an earlier poll would
    // have finished sooner.
    EXPECT_GE(secondsBetween(waitStarted, h.clock->now()), 119.0);
    const auto phases = h.phases();
    // The final phase alone would not show an error that appeared and was then overcome, so the
    // whole history is searched.
    EXPECT_EQ(std::find(phases.begin(), phases.end(), Phase::errorRecoverable), phases.end());
    EXPECT_EQ(h.server.storedChunks(), (std::set<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(h.server.finalizeBodies().size(), 1u);
}
