#pragma once

#include <cstdint>
#include <string_view>

namespace kavrel {

/// One event of the recording flow. Four kinds carry a value (`initFailed` and
/// `finalizeFailed` whether trying again can help, `nativeStopped` the last sequence,
/// `recoveredActiveRecording` whether it was paused); build those with the named factories.
/// Two events are equal when they are the same kind with equal values.
struct RecordingEvent {
    enum class Kind {
        signedIn,
        signedOut,
        updateRequiredDetected,
        updateResolved,
        startRequested,
        preflightFailedMicPermission,
        preflightFailedSystemAudioPermission,
        preflightFailedDeviceMissing,
        preflightFailedLimit,
        preflightPassed,
        permissionResolved,
        initFailed,
        initSucceeded,
        nativeStartSucceeded,
        nativeStartFailed,
        deviceWarning,
        deviceWarningCleared,
        noAudioWarning,
        audioReturned,
        wentOffline,
        backOnline,
        routeChanged,
        routeSettled,
        userPaused,
        userResumedRequested,
        resumeSucceeded,
        resumeFailedTerminal,
        systemInterrupted,
        interruptionEnded,
        stopTapped,
        stopCancelled,
        stopConfirmed,
        stopWhilePaused,
        nativeStopped,
        processingFinished,
        speakersConfirmed,
        backToSpeakers,
        shareSubmitted,
        allChunksOnServer,
        uploadsIncomplete,
        finalizeSucceeded,
        finalizeFailed,
        retryRequested,
        dismissed,
        fatalError,
        recoveredActiveRecording,
        recoveredStoppedRecording,
        /// A recording whose reviews were all done goes on to its finalise: after a new sign-in,
        /// or after a relaunch.
        resumedAfterSignIn,
        /// A recording whose speakers were confirmed before a relaunch reopens on the share review.
        recoveredReviewedSpeakers,
    };
    static constexpr int kindCount = 49;

    /// An event without a value (a valued kind gets the value false or 0).
    constexpr RecordingEvent(Kind kind) : kind_(kind) {}  // NOLINT: implicit on purpose

    static constexpr RecordingEvent initFailed(bool recoverable) { return {Kind::initFailed, recoverable, 0}; }
    static constexpr RecordingEvent finalizeFailed(bool recoverable) { return {Kind::finalizeFailed, recoverable, 0}; }
    static constexpr RecordingEvent nativeStopped(std::int64_t lastSequence) {
        return {Kind::nativeStopped, false, lastSequence};
    }
    static constexpr RecordingEvent recoveredActiveRecording(bool paused) {
        return {Kind::recoveredActiveRecording, paused, 0};
    }

    constexpr Kind kind() const { return kind_; }
    /// The value of `initFailed` and `finalizeFailed`.
    constexpr bool recoverable() const { return flag_; }
    /// The value of `recoveredActiveRecording`.
    constexpr bool paused() const { return flag_; }
    /// The value of `nativeStopped`.
    constexpr std::int64_t lastSequence() const { return lastSequence_; }

    constexpr bool operator==(const RecordingEvent&) const = default;

private:
    constexpr RecordingEvent(Kind kind, bool flag, std::int64_t lastSequence)
        : kind_(kind), flag_(flag), lastSequence_(lastSequence) {}

    Kind kind_;
    bool flag_ = false;
    std::int64_t lastSequence_ = 0;
};

/// The case name, for log lines.
std::string_view toString(RecordingEvent::Kind kind);

}  // namespace kavrel
