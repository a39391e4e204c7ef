/*
 * Turns events from the recorder, the audio engine and the uploader into warnings, state machine
 * events and log lines. Each ingest overload hands its event to one handler. A handler changes the
 * shared warnings and sequence sets under lock_, releases the lock, fires an event if the flow
 * must react, and ends with notifyTick. The warning is stored before the matching event fires, so
 * it is already in place when the flow moves. A watchdog task covers the case where no event comes
 * at all: a capture that has not delivered its first chunk in time.
 */
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <cmath>
#include <fmt/format.h>

namespace kavrel {

namespace {

/// What a failed restart warns of, by its cause.
DeviceWarning restartWarning(const std::optional<std::string>& cause) {
    // An error without a cause matches neither constant and ends as restartFailed.
    if (cause == noMicrophoneCause) return DeviceWarning::noMicrophone;
    if (cause == microphoneDeniedCause) return DeviceWarning::microphoneDenied;
    return DeviceWarning::restartFailed;
}

}  // namespace

void RecordingCoordinator::ingest(const AudioChunkEvent& chunk) { handleChunk(chunk); }
void RecordingCoordinator::ingest(const RecorderStateChange& stateChange) { handleRecorderStateChange(stateChange); }
void RecordingCoordinator::ingest(const AudioErrorEvent& audioError) { handleAudioError(audioError); }
void RecordingCoordinator::ingest(const NativeUploadEvent& uploadEvent) { handleUploadEvent(uploadEvent); }

void RecordingCoordinator::handleChunk(const AudioChunkEvent& chunk) {
    bool hadNoAudio = false;
    {
        Lock guard(lock_);
        receivedSequences_.insert(chunk.sequence);
        // The old value is read before the flag is cleared, under one lock, so audioReturned fires
        // once per silence: if chunks 7 and 8 follow a warning, 7 sees true and fires, 8 sees
        // false.
        hadNoAudio = warningsStorage_.noAudio;
        warningsStorage_.noAudio = false;
    }
    diagnostics_->chunkReceived();
    markRecordAlive();
    if (hadNoAudio) fire(RecordingEvent::Kind::audioReturned);
    cancelNoChunkWatchdog();
    notifyTick();
}

void RecordingCoordinator::handleRecorderStateChange(const RecorderStateChange& change) {
    note(LogLevel::info, fmt::format("recorder state={} reason={}", toString(change.state), change.reason.value_or("-")));
    switch (change.state) {
        case RecorderState::interrupted: {
            // A pause the user chose outranks an interruption by the system; firing here would let
            // the interruption act on that pause.
            if (phase() != RecordingPhase::pausedUser) fire(RecordingEvent::Kind::systemInterrupted);
            break;
        }
        case RecorderState::resumeFailed:
            fire(RecordingEvent::Kind::resumeFailedTerminal);
            break;
        case RecorderState::routeChanged: {
            {
                Lock guard(lock_);
                // The input name stands in only when there is no friendly name.
                warningsStorage_.routeChange = change.friendlyName ? change.friendlyName : change.inputName;
            }
            // The change is reported as one recorder state, so both events fire back to back, in
            // this order, to take the flow into the route change and out again.
            fire(RecordingEvent::Kind::routeChanged);
            fire(RecordingEvent::Kind::routeSettled);
            break;
        }
        case RecorderState::networkOnline: {
            {
                Lock guard(lock_);
                warningsStorage_.offlineBuffering = false;
            }
            fire(RecordingEvent::Kind::backOnline);
            // Asked for only after the offline flag is down and backOnline has fired.
            uploader_->scheduleDrain();
            break;
        }
        case RecorderState::networkOffline: {
            {
                Lock guard(lock_);
                warningsStorage_.offlineBuffering = true;
            }
            fire(RecordingEvent::Kind::wentOffline);
            break;
        }
        case RecorderState::error: {
            {
                Lock guard(lock_);
                warningsStorage_.deviceWarning = DeviceWarning::soundProblem;
            }
            fire(RecordingEvent::Kind::deviceWarning);
            break;
        }
        case RecorderState::recording: {
            // A microphone records again: the warning that it was missing is over (another
            // device warning stays until it is replaced).
            bool cleared = false;
            if (change.reason == microphoneBackReason) {
                Lock guard(lock_);
                if (warningsStorage_.deviceWarning == DeviceWarning::noMicrophone) {
                    warningsStorage_.deviceWarning.reset();
                    cleared = true;
                }
            }
            // Fires only if a warning was really removed. If soundProblem has replaced
            // noMicrophone meanwhile, it stays and no event goes out.
            if (cleared) fire(RecordingEvent::Kind::deviceWarningCleared);
            break;
        }
        // These states are only logged and ticked. They are named instead of left to a default, so
        // a compiler that checks switches can point out a newly added state.
        case RecorderState::stopping:
        case RecorderState::stopped:
        case RecorderState::paused:
        case RecorderState::restarting:
        case RecorderState::resuming:
        case RecorderState::thermalWarning:
        case RecorderState::lowPowerMode:
            break;
    }
    notifyTick();
}

void RecordingCoordinator::handleAudioError(const AudioErrorEvent& error) {
    note(LogLevel::error, fmt::format("audio error {}: {}", error.code, error.message));
    if (error.code == "SILENT_AUDIO_DETECTED") {
        {
            Lock guard(lock_);
            warningsStorage_.noAudio = true;
        }
        fire(RecordingEvent::Kind::noAudioWarning);
    } else if (error.code == "ENGINE_STALLED_PERMANENT") {
        // Only a recording under way can fail; an idle or finished flow stays where it is.
        fireIf(RecordingEvent::Kind::fatalError, isInActiveSession);
    } else if (error.code == "NO_MICROPHONE_INPUT") {
        {
            Lock guard(lock_);
            warningsStorage_.deviceWarning = DeviceWarning::noMicrophone;
        }
        fire(RecordingEvent::Kind::deviceWarning);
    } else if (error.code == "SYSTEM_AUDIO_TAP_UNAVAILABLE") {
        // Only the flag changes: no event fires, and the flow's phase is not touched.
        Lock guard(lock_);
        warningsStorage_.systemAudioFallback = true;
    } else {
        {
            // Codes not named above land here too. ENGINE_RESTART_FAILED with
            // microphoneDeniedCause gives microphoneDenied, while an unknown code gives
            // soundProblem whatever its cause.
            Lock guard(lock_);
            warningsStorage_.deviceWarning =
                error.code == "ENGINE_RESTART_FAILED" ? restartWarning(error.cause) : DeviceWarning::soundProblem;
        }
        fire(RecordingEvent::Kind::deviceWarning);
    }
    notifyTick();
}

void RecordingCoordinator::handleUploadEvent(const NativeUploadEvent& event) {
    switch (event.kind) {
        case NativeUploadEventKind::uploaded:
            // Without a sequence there is no chunk to mark, so the upload is not counted either.
            if (event.sequence) {
                {
                    Lock guard(lock_);
                    localUploaded_.insert(*event.sequence);
                }
                diagnostics_->chunkUploaded();
            }
            break;
        case NativeUploadEventKind::failed:
            if (event.sequence) {
                note(LogLevel::warn,
                     fmt::format("chunk {} upload failed: {}", *event.sequence, event.message.value_or("-")));
            }
            // A chunk that could not be written is audio lost: the user must know now, not after
            // the stop.
            if (event.message == UploadWorker::diskWriteFailedMessage) {
                // Stands outside the sequence check, so a failed write raises the flag even when
                // the event names no chunk.
                Lock guard(lock_);
                warningsStorage_.storageFailed = true;
            }
            break;
        case NativeUploadEventKind::urlFetchFailed:
            note(LogLevel::warn,
                 fmt::format("signed url fetch failed status={}",
                             event.statusCode ? std::to_string(*event.statusCode) : std::string("-")));
            break;
        default:
            break;
    }
    notifyTick();
}

void RecordingCoordinator::startNoChunkWatchdog() {
    const double seconds = timings_.noFirstChunkWarning;
    // The task holds a weak pointer and its own copies of the clock and the delay, so a sleeping
    // watchdog does not keep the coordinator alive.
    replaceTask(&RecordingCoordinator::noChunkWatchdogTask_,
                Task([weak = weak_from_this(), clock = clock_, seconds] { runNoChunkWatchdog(weak, clock, seconds); }));
}

void RecordingCoordinator::cancelNoChunkWatchdog() { cancelTask(&RecordingCoordinator::noChunkWatchdogTask_); }

void RecordingCoordinator::runNoChunkWatchdog(const Weak& weak, std::shared_ptr<Clock> clock, double seconds) {
    if (weak.expired()) return;
    if (!clock->sleep(seconds)) return;
    // A cancel can arrive just as the sleep ends, so it is checked again before anything is
    // touched.
    if (Task::isCurrentCancelled()) return;
    // Locked only after the sleep; from here the coordinator stays alive until the function
    // returns.
    auto self = weak.lock();
    if (!self) return;
    const RecordingPhase current = self->phase();
    bool noChunkYet = false;
    {
        Lock guard(self->lock_);
        noChunkYet = self->receivedSequences_.empty();
    }
    // Silence counts only while capturing: a flow that has left capture by now gets no warning.
    if (!isCapturing(current) || !noChunkYet) return;
    {
        // The same flag handleChunk reads, so a first chunk that comes late lowers it and fires
        // audioReturned.
        Lock guard(self->lock_);
        self->warningsStorage_.noAudio = true;
    }
    self->fire(RecordingEvent::Kind::noAudioWarning);
    // The fraction is dropped for the log only: a delay of 7.5 is slept in full but logged as 7s.
    self->note(LogLevel::warn,
               fmt::format("no first chunk after {}s", static_cast<long long>(std::trunc(self->timings_.noFirstChunkWarning))));
    self->notifyTick();
}

}  // namespace kavrel
