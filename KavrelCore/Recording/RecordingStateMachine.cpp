/*
 * Works out which phase follows an event. `apply` asks `nextPhase` and stores the answer;
 * `nextPhase` itself touches no state, so it can also be asked without moving a machine. The
 * lookup goes from general to particular: events accepted in every phase, then edges shared by a
 * group of phases, then the switch with each phase's own edges. The first match wins, so the order
 * of these steps decides the result, and an event that matches nowhere is refused.
 */
#include "KavrelCore/Recording/RecordingStateMachine.hpp"

namespace kavrel {

namespace {

using P = RecordingPhase;
using E = RecordingEvent::Kind;

// `stopConfirm` captures too but is left out, because it has its own edges in the switch.
bool isWarning(RecordingPhase phase) {
    return phase == P::recordingDeviceWarning || phase == P::recordingNoAudioWarning ||
           phase == P::recordingOfflineBuffering || phase == P::recordingRouteChanged;
}

// The phases in which a start is held up before any recording exists. They share the same two ways
// out.
bool isBlocked(RecordingPhase phase) {
    return phase == P::permissionMicrophoneNeeded || phase == P::permissionSystemAudioNeeded ||
           phase == P::audioDeviceMissing || phase == P::limitBlocked;
}

// Edges shared by `recording` and the four live warnings.
std::optional<RecordingPhase> capturingEdges(E kind) {
    // For a warning phase, nothing here means that its own case is tried next; for `recording` it
    // is the final answer.
    switch (kind) {
    case E::userPaused: return P::pausedUser;
    case E::systemInterrupted: return P::interruptedSystem;
    case E::stopTapped: return P::stopConfirm;
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<RecordingPhase> RecordingStateMachine::nextPhase(RecordingPhase from, const RecordingEvent& event) {
    const E kind = event.kind();
    // Accepted in every phase.
    if (kind == E::signedOut) return P::signedOut;
    // This holds even for `signedOut` and `success`, since it is decided before the current phase
    // is looked at.
    if (kind == E::fatalError) return P::errorRecoverable;

    // Returns only on a match, so that events such as `deviceWarningCleared` still reach the
    // switch.
    if (isWarning(from)) {
        if (auto next = capturingEdges(kind)) return next;
    }
    // Returns in every case, so these four phases need no entry in the switch. A new start goes
    // through the preflight check again.
    if (isBlocked(from)) {
        if (kind == E::startRequested) return P::preflightCheck;
        if (kind == E::permissionResolved) return P::idle;
        return std::nullopt;
    }
    // Stopping from a pause skips `stopConfirm`. Other events fall through, because `pausedUser`
    // and `interruptedSystem` have further edges below; `resumeFailed` has none beyond these.
    if (isPaused(from)) {
        if (kind == E::stopConfirmed || kind == E::stopWhilePaused) return P::stoppingNativeRecorder;
        if (kind == E::userResumedRequested) return P::resuming;
    }

    switch (from) {
    case P::signedOut:
        if (kind == E::signedIn) return P::idle;
        break;
    case P::idle:
        if (kind == E::startRequested) return P::preflightCheck;
        if (kind == E::updateRequiredDetected) return P::updateRequired;
        // A recovered recording that was held comes back as `pausedUser`, whether the user or the
        // system had held it.
        if (kind == E::recoveredActiveRecording) return event.paused() ? P::pausedUser : P::recording;
        if (kind == E::recoveredStoppedRecording) return P::processingMapping;
        // Recovery enters the flow in the middle: here the mapping and both reviews are skipped,
        // while in the next line only the speaker review is behind it.
        if (kind == E::resumedAfterSignIn) return P::waitingForUploads;
        if (kind == E::recoveredReviewedSpeakers) return P::shareReview;
        break;
    case P::updateRequired:
        if (kind == E::updateResolved) return P::idle;
        break;
    case P::preflightCheck:
        switch (kind) {
        case E::preflightPassed: return P::initRecording;
        case E::preflightFailedMicPermission: return P::permissionMicrophoneNeeded;
        case E::preflightFailedSystemAudioPermission: return P::permissionSystemAudioNeeded;
        case E::preflightFailedDeviceMissing: return P::audioDeviceMissing;
        case E::preflightFailedLimit: return P::limitBlocked;
        case E::updateRequiredDetected: return P::updateRequired;
        case E::initFailed: return P::errorRecoverable;  // whatever the value
        default: break;
        }
        break;
    case P::initRecording:
        if (kind == E::initSucceeded) return P::startingNativeRecorder;
        if (kind == E::initFailed) return event.recoverable() ? P::errorRecoverable : P::errorUnrecoverable;
        if (kind == E::preflightFailedLimit) return P::limitBlocked;
        break;
    case P::startingNativeRecorder:
        if (kind == E::nativeStartSucceeded) return P::recording;
        if (kind == E::nativeStartFailed) return P::errorRecoverable;
        break;
    case P::recording:
        switch (kind) {
        case E::deviceWarning: return P::recordingDeviceWarning;
        case E::noAudioWarning: return P::recordingNoAudioWarning;
        case E::wentOffline: return P::recordingOfflineBuffering;
        case E::routeChanged: return P::recordingRouteChanged;
        // Each branch returns, so control cannot run on into the next case.
        default: return capturingEdges(kind);
        }
    case P::recordingDeviceWarning:
        if (kind == E::deviceWarningCleared) return P::recording;
        // Warnings replace one another only along the edges listed. `wentOffline` and
        // `routeChanged` are accepted from `recording` alone, so during a device warning they are
        // refused and the phase stays.
        if (kind == E::noAudioWarning) return P::recordingNoAudioWarning;
        break;
    case P::recordingNoAudioWarning:
        if (kind == E::audioReturned) return P::recording;
        if (kind == E::deviceWarning) return P::recordingDeviceWarning;
        break;
    case P::recordingOfflineBuffering:
        if (kind == E::backOnline) return P::recording;
        if (kind == E::noAudioWarning) return P::recordingNoAudioWarning;
        break;
    case P::recordingRouteChanged:
        if (kind == E::routeSettled) return P::recording;
        if (kind == E::deviceWarning) return P::recordingDeviceWarning;
        break;
    case P::pausedUser:
        // Accepted without a change of phase. The user's pause outlasts the interruption, because
        // `interruptionEnded` is not accepted here and so cannot start the recording again.
        if (kind == E::systemInterrupted) return P::pausedUser;
        break;
    case P::interruptedSystem:
        if (kind == E::interruptionEnded) return P::resuming;
        break;
    case P::resuming:
        if (kind == E::resumeSucceeded) return P::recording;
        if (kind == E::resumeFailedTerminal) return P::resumeFailed;
        break;
    case P::stopConfirm:
        if (kind == E::stopConfirmed) return P::stoppingNativeRecorder;
        // The phase before the question is not remembered, so a recording that was in a warning
        // returns to plain `recording`.
        if (kind == E::stopCancelled) return P::recording;
        if (kind == E::userPaused) return P::pausedUser;
        break;
    case P::stoppingNativeRecorder:
        if (kind == E::nativeStopped) return P::processingMapping;
        break;
    case P::processingMapping:
        if (kind == E::processingFinished) return P::speakerReview;
        break;
    case P::speakerReview:
        if (kind == E::speakersConfirmed) return P::shareReview;
        break;
    case P::shareReview:
        if (kind == E::shareSubmitted) return P::waitingForUploads;
        if (kind == E::backToSpeakers) return P::speakerReview;
        break;
    case P::waitingForUploads:
        // The only edge into `finalizing`, so each finalise, a repeated one included, follows the
        // report that all chunks are on the server.
        if (kind == E::allChunksOnServer) return P::finalizing;
        if (kind == E::uploadsIncomplete) return P::errorRecoverable;
        break;
    case P::finalizing:
        if (kind == E::finalizeSucceeded) return P::success;
        if (kind == E::finalizeFailed) return event.recoverable() ? P::errorRecoverable : P::errorUnrecoverable;
        break;
    case P::success:
    case P::errorUnrecoverable:
        // Apart from the two events accepted everywhere, these phases can only be dismissed; there
        // is no retry.
        if (kind == E::dismissed) return P::idle;
        break;
    case P::errorRecoverable:
        switch (kind) {
        // A retry rejoins the flow at the uploads, not at the step that failed. After a
        // recoverable `finalizeFailed` the way is `waitingForUploads`, then `allChunksOnServer`,
        // then `finalizing` again.
        case E::retryRequested: return P::waitingForUploads;
        case E::startRequested: return P::preflightCheck;
        case E::updateRequiredDetected: return P::updateRequired;
        case E::dismissed: return P::idle;
        default: break;
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<RecordingPhase> RecordingStateMachine::apply(const RecordingEvent& event) {
    const auto next = nextPhase(phase, event);
    // `next` can equal the old phase, so callers must tell acceptance by the returned value and
    // not by a change of phase.
    if (next) phase = *next;
    return next;
}

}  // namespace kavrel
