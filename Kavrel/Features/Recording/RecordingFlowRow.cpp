/*
 * Folds the many phases of a recording into the few screens that show them, as one mapping without
 * state, so a caller can compare the rows of two phases to tell whether the screen changes.
 */
#include "Kavrel/Features/Recording/RecordingFlowRow.hpp"

namespace kavrel {

RecordingFlowRow recordingFlowRow(RecordingPhase phase) {
    using P = RecordingPhase;
    switch (phase) {
        case P::preflightCheck:
        case P::initRecording:
        case P::startingNativeRecorder: return RecordingFlowRow::preparing;
        // Going from recording to recordingRouteChanged yields the same row; going on to
        // pausedUser yields another.
        case P::recording:
        case P::recordingDeviceWarning:
        case P::recordingNoAudioWarning:
        case P::recordingOfflineBuffering:
        case P::recordingRouteChanged: return RecordingFlowRow::recording;
        case P::pausedUser:
        case P::interruptedSystem:
        case P::resuming:
        case P::resumeFailed: return RecordingFlowRow::paused;
        case P::stopConfirm: return RecordingFlowRow::stopConfirm;
        case P::stoppingNativeRecorder:
        case P::processingMapping: return RecordingFlowRow::processing;
        case P::speakerReview: return RecordingFlowRow::speakerReview;
        case P::shareReview:
        case P::waitingForUploads:
        case P::finalizing: return RecordingFlowRow::shareReview;
        case P::success: return RecordingFlowRow::success;
        case P::errorRecoverable: return RecordingFlowRow::recoverableError;
        case P::errorUnrecoverable: return RecordingFlowRow::unrecoverableError;
        case P::signedOut:
        case P::idle:
        case P::updateRequired:
        case P::permissionMicrophoneNeeded:
        case P::permissionSystemAudioNeeded:
        case P::audioDeviceMissing:
        case P::limitBlocked: return RecordingFlowRow::none;
    }
    // The switch has no default, so a compiler can warn about a phase without a case; a value
    // outside the listed ones ends here as none.
    return RecordingFlowRow::none;
}

}  // namespace kavrel
