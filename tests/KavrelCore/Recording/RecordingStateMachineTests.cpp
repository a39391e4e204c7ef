/*
 * Checks the recording flow against a hand-written table of transitions, trying each phase with
 * each event. allEvents supplies the events, expectedNext looks up the answer, and both the static
 * nextPhase and a fresh machine must agree with it. Further tests cover transitions that stay in
 * place, one long walk on a single machine, event equality, and the text and grouping of phases. A
 * change to the flow has to be made in the table as well, or the comparison fails.
 */
#include "KavrelCore/Recording/RecordingStateMachine.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace kavrel;

namespace {

using P = RecordingPhase;
using E = RecordingEvent::Kind;

// Every event, with both values of the valued ones.
std::vector<RecordingEvent> allEvents() {
    std::vector<RecordingEvent> events;
    // Casting each index to a kind relies on the enumerators running from 0 to kindCount - 1
    // without gaps. A new kind is then picked up here without an edit.
    for (int i = 0; i < RecordingEvent::kindCount; ++i) {
        const auto kind = static_cast<E>(i);
        // Kinds that carry a value need a case of their own, since the default branch builds the
        // event from its kind alone. A new valued kind left to the default would be tried with
        // just one value.
        switch (kind) {
        case E::initFailed:
            events.push_back(RecordingEvent::initFailed(true));
            events.push_back(RecordingEvent::initFailed(false));
            break;
        case E::finalizeFailed:
            events.push_back(RecordingEvent::finalizeFailed(true));
            events.push_back(RecordingEvent::finalizeFailed(false));
            break;
        case E::recoveredActiveRecording:
            events.push_back(RecordingEvent::recoveredActiveRecording(true));
            events.push_back(RecordingEvent::recoveredActiveRecording(false));
            break;
        case E::nativeStopped:
            // Zero and a nonzero count are both tried, because stopping with no chunks must lead
            // to the same phase as stopping with 42.
            events.push_back(RecordingEvent::nativeStopped(0));
            events.push_back(RecordingEvent::nativeStopped(42));
            break;
        default:
            events.emplace_back(kind);
        }
    }
    return events;
}

// One allowed step. The event is matched together with its value, so a valued kind needs a row for
// each value tried. From initRecording, for example, initFailed(true) leads to errorRecoverable
// and initFailed(false) to errorUnrecoverable, while from preflightCheck both lead to
// errorRecoverable.
struct Row {
    P from;
    RecordingEvent event;
    P to;
};

// The flow, written out edge by edge (signedOut and fatalError, accepted everywhere, are
// checked on their own below).
const std::vector<Row> edges = {
    {P::signedOut, E::signedIn, P::idle},
    {P::idle, E::startRequested, P::preflightCheck},
    {P::idle, E::updateRequiredDetected, P::updateRequired},
    {P::idle, RecordingEvent::recoveredActiveRecording(true), P::pausedUser},
    {P::idle, RecordingEvent::recoveredActiveRecording(false), P::recording},
    {P::idle, E::recoveredStoppedRecording, P::processingMapping},
    {P::idle, E::resumedAfterSignIn, P::waitingForUploads},
    {P::idle, E::recoveredReviewedSpeakers, P::shareReview},
    {P::updateRequired, E::updateResolved, P::idle},
    {P::preflightCheck, E::preflightPassed, P::initRecording},
    {P::preflightCheck, E::preflightFailedMicPermission, P::permissionMicrophoneNeeded},
    {P::preflightCheck, E::preflightFailedSystemAudioPermission, P::permissionSystemAudioNeeded},
    {P::preflightCheck, E::preflightFailedDeviceMissing, P::audioDeviceMissing},
    {P::preflightCheck, E::preflightFailedLimit, P::limitBlocked},
    {P::preflightCheck, E::updateRequiredDetected, P::updateRequired},
    {P::preflightCheck, RecordingEvent::initFailed(true), P::errorRecoverable},
    {P::preflightCheck, RecordingEvent::initFailed(false), P::errorRecoverable},
    {P::permissionMicrophoneNeeded, E::startRequested, P::preflightCheck},
    {P::permissionMicrophoneNeeded, E::permissionResolved, P::idle},
    {P::permissionSystemAudioNeeded, E::startRequested, P::preflightCheck},
    {P::permissionSystemAudioNeeded, E::permissionResolved, P::idle},
    {P::audioDeviceMissing, E::startRequested, P::preflightCheck},
    {P::audioDeviceMissing, E::permissionResolved, P::idle},
    {P::limitBlocked, E::startRequested, P::preflightCheck},
    {P::limitBlocked, E::permissionResolved, P::idle},
    {P::initRecording, E::initSucceeded, P::startingNativeRecorder},
    {P::initRecording, RecordingEvent::initFailed(true), P::errorRecoverable},
    {P::initRecording, RecordingEvent::initFailed(false), P::errorUnrecoverable},
    {P::initRecording, E::preflightFailedLimit, P::limitBlocked},
    {P::startingNativeRecorder, E::nativeStartSucceeded, P::recording},
    {P::startingNativeRecorder, E::nativeStartFailed, P::errorRecoverable},
    {P::recording, E::deviceWarning, P::recordingDeviceWarning},
    {P::recording, E::noAudioWarning, P::recordingNoAudioWarning},
    {P::recording, E::wentOffline, P::recordingOfflineBuffering},
    {P::recording, E::routeChanged, P::recordingRouteChanged},
    {P::recording, E::userPaused, P::pausedUser},
    {P::recording, E::systemInterrupted, P::interruptedSystem},
    {P::recording, E::stopTapped, P::stopConfirm},
    {P::recordingDeviceWarning, E::deviceWarningCleared, P::recording},
    {P::recordingDeviceWarning, E::noAudioWarning, P::recordingNoAudioWarning},
    {P::recordingDeviceWarning, E::userPaused, P::pausedUser},
    {P::recordingDeviceWarning, E::systemInterrupted, P::interruptedSystem},
    {P::recordingDeviceWarning, E::stopTapped, P::stopConfirm},
    {P::recordingNoAudioWarning, E::audioReturned, P::recording},
    {P::recordingNoAudioWarning, E::deviceWarning, P::recordingDeviceWarning},
    {P::recordingNoAudioWarning, E::userPaused, P::pausedUser},
    {P::recordingNoAudioWarning, E::systemInterrupted, P::interruptedSystem},
    {P::recordingNoAudioWarning, E::stopTapped, P::stopConfirm},
    {P::recordingOfflineBuffering, E::backOnline, P::recording},
    {P::recordingOfflineBuffering, E::noAudioWarning, P::recordingNoAudioWarning},
    {P::recordingOfflineBuffering, E::userPaused, P::pausedUser},
    {P::recordingOfflineBuffering, E::systemInterrupted, P::interruptedSystem},
    {P::recordingOfflineBuffering, E::stopTapped, P::stopConfirm},
    {P::recordingRouteChanged, E::routeSettled, P::recording},
    {P::recordingRouteChanged, E::deviceWarning, P::recordingDeviceWarning},
    {P::recordingRouteChanged, E::userPaused, P::pausedUser},
    {P::recordingRouteChanged, E::systemInterrupted, P::interruptedSystem},
    {P::recordingRouteChanged, E::stopTapped, P::stopConfirm},
    {P::pausedUser, E::userResumedRequested, P::resuming},
    {P::pausedUser, E::stopConfirmed, P::stoppingNativeRecorder},
    {P::pausedUser, E::stopWhilePaused, P::stoppingNativeRecorder},
    {P::pausedUser, E::systemInterrupted, P::pausedUser},
    {P::interruptedSystem, E::userResumedRequested, P::resuming},
    {P::interruptedSystem, E::interruptionEnded, P::resuming},
    {P::interruptedSystem, E::stopConfirmed, P::stoppingNativeRecorder},
    {P::interruptedSystem, E::stopWhilePaused, P::stoppingNativeRecorder},
    {P::resuming, E::resumeSucceeded, P::recording},
    {P::resuming, E::resumeFailedTerminal, P::resumeFailed},
    {P::resumeFailed, E::userResumedRequested, P::resuming},
    {P::resumeFailed, E::stopConfirmed, P::stoppingNativeRecorder},
    {P::resumeFailed, E::stopWhilePaused, P::stoppingNativeRecorder},
    {P::stopConfirm, E::stopConfirmed, P::stoppingNativeRecorder},
    {P::stopConfirm, E::stopCancelled, P::recording},
    {P::stopConfirm, E::userPaused, P::pausedUser},
    {P::stoppingNativeRecorder, RecordingEvent::nativeStopped(0), P::processingMapping},
    {P::stoppingNativeRecorder, RecordingEvent::nativeStopped(42), P::processingMapping},
    {P::processingMapping, E::processingFinished, P::speakerReview},
    {P::speakerReview, E::speakersConfirmed, P::shareReview},
    {P::shareReview, E::shareSubmitted, P::waitingForUploads},
    {P::shareReview, E::backToSpeakers, P::speakerReview},
    {P::waitingForUploads, E::allChunksOnServer, P::finalizing},
    {P::waitingForUploads, E::uploadsIncomplete, P::errorRecoverable},
    {P::finalizing, E::finalizeSucceeded, P::success},
    {P::finalizing, RecordingEvent::finalizeFailed(true), P::errorRecoverable},
    {P::finalizing, RecordingEvent::finalizeFailed(false), P::errorUnrecoverable},
    {P::success, E::dismissed, P::idle},
    {P::errorRecoverable, E::retryRequested, P::waitingForUploads},
    {P::errorRecoverable, E::startRequested, P::preflightCheck},
    {P::errorRecoverable, E::updateRequiredDetected, P::updateRequired},
    {P::errorRecoverable, E::dismissed, P::idle},
    {P::errorUnrecoverable, E::dismissed, P::idle},
};

// Gives the phase the table calls for, or nothing when the event should be ignored. It never asks
// the state machine, so the two can disagree and show a mistake.
std::optional<P> expectedNext(P from, const RecordingEvent& event) {
    // These two are answered before the table is searched, whatever the starting phase, so a row
    // for either of them would have no effect.
    if (event.kind() == E::signedOut) return P::signedOut;
    if (event.kind() == E::fatalError) return P::errorRecoverable;
    for (const auto& row : edges) {
        if (row.from == from && row.event == event) return row.to;
    }
    // A pair without a row is an expectation too: the machine must ignore the event, so an extra
    // transition in the code fails the test just as a missing one does.
    return std::nullopt;
}

}  // namespace

TEST(RecordingStateMachine, EveryPhaseAndEventFollowsTheTable) {
    // Counts the pairs that lead somewhere. signedOut and fatalError are accepted in every phase,
    // so a total of zero would mean the loops had nothing to run over and the checks above proved
    // nothing.
    int accepted = 0;
    for (const auto phase : allRecordingPhases()) {
        for (const auto& event : allEvents()) {
            const auto expected = expectedNext(phase, event);
            EXPECT_EQ(RecordingStateMachine::nextPhase(phase, event), expected)
                << toString(phase) << " + " << toString(event.kind());
            // A new machine for each pair, so that one transition cannot change the starting phase
            // of the next check.
            RecordingStateMachine machine(phase);
            // apply must return the same answer as the static lookup, including an empty result
            // for an ignored event.
            EXPECT_EQ(machine.apply(event), expected);
            // An ignored event leaves the machine as it was.
            EXPECT_EQ(machine.phase, expected.value_or(phase));
            if (expected) ++accepted;
        }
    }
    EXPECT_GT(accepted, 0);
}

TEST(RecordingStateMachine, TransitionsToTheSamePhaseAreReported) {
    // The result of apply tells an accepted event from an ignored one even when the phase stays
    // the same. Comparing the phase before and after would not show the difference.
    RecordingStateMachine signedOut(P::signedOut);
    EXPECT_EQ(signedOut.apply(E::signedOut), P::signedOut);
    RecordingStateMachine failed(P::errorRecoverable);
    EXPECT_EQ(failed.apply(E::fatalError), P::errorRecoverable);
    // An interruption during a user pause is accepted and leaves the user's pause in place, so the
    // end of the interruption cannot resume the recording: interruptionEnded has a row only from
    // interruptedSystem.
    RecordingStateMachine paused(P::pausedUser);
    EXPECT_EQ(paused.apply(E::systemInterrupted), P::pausedUser);
    RecordingStateMachine interrupted(P::interruptedSystem);
    // Here the same event has no row, so the result is empty although the phase is the same before
    // and after.
    EXPECT_EQ(interrupted.apply(E::systemInterrupted), std::nullopt);
}

TEST(RecordingStateMachine, AWholeRecordingWalksFromSignInToSuccessAndBack) {
    RecordingStateMachine machine(P::signedOut);
    // Each pair holds an event and the phase it must lead to, and the order matters because each
    // step starts where the last one ended. The walk takes in going offline, a cancelled stop, a
    // stop while paused and one retry after incomplete uploads. The count of 12 in nativeStopped
    // is in no table row, so it also shows that the step does not depend on the values 0 and 42.
    const std::vector<std::pair<RecordingEvent, P>> walk = {
        {E::signedIn, P::idle},
        {E::startRequested, P::preflightCheck},
        {E::preflightPassed, P::initRecording},
        {E::initSucceeded, P::startingNativeRecorder},
        {E::nativeStartSucceeded, P::recording},
        {E::wentOffline, P::recordingOfflineBuffering},
        {E::noAudioWarning, P::recordingNoAudioWarning},
        {E::audioReturned, P::recording},
        {E::stopTapped, P::stopConfirm},
        {E::stopCancelled, P::recording},
        {E::userPaused, P::pausedUser},
        {E::stopWhilePaused, P::stoppingNativeRecorder},
        {RecordingEvent::nativeStopped(12), P::processingMapping},
        {E::processingFinished, P::speakerReview},
        {E::speakersConfirmed, P::shareReview},
        {E::shareSubmitted, P::waitingForUploads},
        {E::uploadsIncomplete, P::errorRecoverable},
        {E::retryRequested, P::waitingForUploads},
        {E::allChunksOnServer, P::finalizing},
        {E::finalizeSucceeded, P::success},
        {E::dismissed, P::idle},
    };
    // One machine is kept for the whole walk, so after a wrong step the later ones may fail as
    // well. The first failure reported is the one to look at.
    for (const auto& [event, phase] : walk) {
        EXPECT_EQ(machine.apply(event), phase) << toString(event.kind());
    }
}

TEST(RecordingEvent, EqualityComparesKindAndValue) {
    EXPECT_EQ(RecordingEvent::initFailed(true), RecordingEvent::initFailed(true));
    // The table lookup depends on this. If equality ignored the value, the first initFailed row of
    // a phase would answer for both true and false.
    EXPECT_NE(RecordingEvent::initFailed(true), RecordingEvent::initFailed(false));
    // The same value under another kind must still differ.
    EXPECT_NE(RecordingEvent::initFailed(true), RecordingEvent::finalizeFailed(true));
    EXPECT_NE(RecordingEvent::nativeStopped(3), RecordingEvent::nativeStopped(4));
    EXPECT_EQ(RecordingEvent(E::stopTapped), RecordingEvent(E::stopTapped));
}

TEST(RecordingPhase, RawValuesRoundTripAndGroupsMatchTheirPhases) {
    const auto& phases = allRecordingPhases();
    // Stops the test here if the number is wrong, because the loop over the groups below uses the
    // phase index and that list has exactly 29 rows.
    ASSERT_EQ(phases.size(), 29u);
    EXPECT_EQ(phases.front(), P::signedOut);
    EXPECT_EQ(phases.back(), P::errorUnrecoverable);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        // The position in the list must equal the enumerator's number, so a phase added in the
        // middle has to be put at the same place in both.
        EXPECT_EQ(static_cast<std::size_t>(phases[i]), i);
        // Goes from phase to text and back, which also fails if two phases share a text, since one
        // text cannot give back both.
        EXPECT_EQ(recordingPhaseFromString(toString(phases[i])), phases[i]);
        nlohmann::json json = phases[i];
        EXPECT_EQ(json.get<RecordingPhase>(), phases[i]);
    }
    EXPECT_EQ(toString(P::pausedUser), "paused_user");
    // Only the stored spelling is accepted, not the enumerator's name. The string function answers
    // with an empty optional and the JSON reader throws.
    EXPECT_EQ(recordingPhaseFromString("pausedUser"), std::nullopt);
    EXPECT_THROW(nlohmann::json("pausedUser").get<RecordingPhase>(), CoreJSON::DecodingError);

    // (isCapturing, isInActiveSession, presentsFlowOverlay) per phase, in order.
    const std::vector<std::array<bool, 3>> groups = {
        {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
        {0, 1, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 1, 1},
        {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1},
        {0, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 1, 1}, {0, 0, 1},
    };
    // Rows are matched to phases by position alone, so a new phase needs its row at the same
    // index. In the rows, a capturing phase is always in an active session, and an active session
    // always shows the overlay, but not the reverse: the last row, errorUnrecoverable, is {0, 0,
    // 1}, with the overlay shown and no active session.
    for (std::size_t i = 0; i < phases.size(); ++i) {
        EXPECT_EQ(isCapturing(phases[i]), groups[i][0]) << toString(phases[i]);
        EXPECT_EQ(isInActiveSession(phases[i]), groups[i][1]) << toString(phases[i]);
        EXPECT_EQ(presentsFlowOverlay(phases[i]), groups[i][2]) << toString(phases[i]);
    }
}
