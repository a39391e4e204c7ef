/*
 * Turns an event kind into its name for log lines, using a table indexed by the enum's numeric
 * value.
 */
#include "KavrelCore/Recording/RecordingEvent.hpp"

#include <array>

namespace kavrel {

std::string_view toString(RecordingEvent::Kind kind) {
    // The order must match the enum exactly; a kind inserted halfway needs its name at the same
    // place. More names than `kindCount` do not compile, but fewer do: the missing ones at the end
    // become empty text.
    static constexpr std::array<std::string_view, RecordingEvent::kindCount> names{
        "signedIn",
        "signedOut",
        "updateRequiredDetected",
        "updateResolved",
        "startRequested",
        "preflightFailedMicPermission",
        "preflightFailedSystemAudioPermission",
        "preflightFailedDeviceMissing",
        "preflightFailedLimit",
        "preflightPassed",
        "permissionResolved",
        "initFailed",
        "initSucceeded",
        "nativeStartSucceeded",
        "nativeStartFailed",
        "deviceWarning",
        "deviceWarningCleared",
        "noAudioWarning",
        "audioReturned",
        "wentOffline",
        "backOnline",
        "routeChanged",
        "routeSettled",
        "userPaused",
        "userResumedRequested",
        "resumeSucceeded",
        "resumeFailedTerminal",
        "systemInterrupted",
        "interruptionEnded",
        "stopTapped",
        "stopCancelled",
        "stopConfirmed",
        "stopWhilePaused",
        "nativeStopped",
        "processingFinished",
        "speakersConfirmed",
        "backToSpeakers",
        "shareSubmitted",
        "allChunksOnServer",
        "uploadsIncomplete",
        "finalizeSucceeded",
        "finalizeFailed",
        "retryRequested",
        "dismissed",
        "fatalError",
        "recoveredActiveRecording",
        "recoveredStoppedRecording",
        "resumedAfterSignIn",
        "recoveredReviewedSpeakers",
    };
    // The kinds count from 0, so `startRequested`, the fifth, reads index 4. The index is not
    // checked, so the value must be a declared kind.
    return names[static_cast<std::size_t>(kind)];
}

}  // namespace kavrel
