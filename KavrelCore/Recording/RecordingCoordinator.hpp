#pragma once

#include "KavrelCore/Auth/AuthUser.hpp"
#include "KavrelCore/Recording/AudioChunkEvent.hpp"
#include "KavrelCore/Recording/AudioErrorEvent.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/DiagnosticsCollector.hpp"
#include "KavrelCore/Recording/FinalizeService.hpp"
#include "KavrelCore/Recording/KeptRecording.hpp"
#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/NativeUploadEvent.hpp"
#include "KavrelCore/Recording/PreflightContext.hpp"
#include "KavrelCore/Recording/ProcessingLine.hpp"
#include "KavrelCore/Recording/RecorderStateChange.hpp"
#include "KavrelCore/Recording/RecordingAPI.hpp"
#include "KavrelCore/Recording/RecordingCoordinatorHooks.hpp"
#include "KavrelCore/Recording/RecordingCoordinatorTimings.hpp"
#include "KavrelCore/Recording/RecordingEvent.hpp"
#include "KavrelCore/Recording/RecordingManifest.hpp"
#include "KavrelCore/Recording/RecordingPhase.hpp"
#include "KavrelCore/Recording/RecordingStateMachine.hpp"
#include "KavrelCore/Recording/RecordingTimerAnchor.hpp"
#include "KavrelCore/Recording/RecordingWarnings.hpp"
#include "KavrelCore/Recording/RecoveryStore.hpp"
#include "KavrelCore/Recording/ReviewDecisions.hpp"
#include "KavrelCore/Recording/ShareComposer.hpp"
#include "KavrelCore/Recording/SpeakerListModel.hpp"
#include "KavrelCore/Recording/SpeakerMappingService.hpp"
#include "KavrelCore/Recording/StartBlocker.hpp"
#include "KavrelCore/Recording/SuccessSummary.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "KavrelCore/Support/AppConfig.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavrel {

/// Drives one recording from the start request through capture, pause, stop, processing,
/// speaker and share review and finalisation to the success summary or a recoverable error,
/// and reopens an unfinished recording after a relaunch.
///
/// One object for the life of the process, made with `create`. Its state sits under one lock;
/// the phase changes only through the state machine. Observers are called after the lock is
/// released, on the thread that caused the change. Every operation that talks to the recorder
/// or the backend blocks (the finalise wait can take minutes): call them from a worker thread,
/// never from the UI thread. The long background work runs in six tasks that hold the
/// coordinator weakly and end at sign-out.
class RecordingCoordinator : public std::enable_shared_from_this<RecordingCoordinator> {
public:
    using Timings = RecordingCoordinatorTimings;
    using TimerAnchor = RecordingTimerAnchor;
    using PhaseObserver = std::function<void(RecordingPhase)>;
    /// Also given the change's number, counted under the lock, so an observer that hops to
    /// another thread can tell a late notification from a newer one.
    using SequencedPhaseObserver = std::function<void(RecordingPhase, std::uint64_t)>;
    using TickObserver = std::function<void()>;

    /// What `recoverIfNeeded` did.
    struct RecoveryDecision {
        /// `discardedEmpty`: the recording never made a chunk (none on disk, none on the server);
        /// its record and folder are gone. `refusedChunksLost`: its chunk files are gone and the
        /// server's list cannot stand in for them (see `Refusal`); the record stays for a later
        /// sign-in. The user is told of both.
        enum class Kind { resumedActive, none, openedFinalizeFlow, discardedExpired, discardedEmpty, refusedChunksLost };
        /// Why a recording is not finished: its chunk files are gone and the server's list could
        /// not be had (or said nothing), or it holds no run of chunks from the first within the
        /// recording's length; or the recording's chunk folder is not this user's own.
        enum class Refusal { none, serverUnreachable, listDoesNotFit, folderRefused };

        Kind kind = Kind::none;
        bool paused = false;  ///< only for resumedActive
        Refusal refusal = Refusal::none;  ///< only for refusedChunksLost
        /// Only for refusedChunksLost: the user was told of this refusal at an earlier sign-in.
        bool alreadyTold = false;

        static RecoveryDecision resumedActive(bool paused) { return {Kind::resumedActive, paused}; }
        static RecoveryDecision none() { return {Kind::none, false}; }
        static RecoveryDecision openedFinalizeFlow() { return {Kind::openedFinalizeFlow, false}; }
        static RecoveryDecision discardedExpired() { return {Kind::discardedExpired, false}; }
        static RecoveryDecision discardedEmpty() { return {Kind::discardedEmpty, false}; }
        static RecoveryDecision refusedChunksLost(Refusal why, bool alreadyTold = false) {
            return {Kind::refusedChunksLost, false, why, alreadyTold};
        }

        bool operator==(const RecoveryDecision&) const = default;
    };

    /// What `submitShare` did.
    enum class SubmitOutcome { committedPendingInput, invalidPendingInput, offline, started };

    static std::shared_ptr<RecordingCoordinator> create(
        AppConfig config, std::shared_ptr<RecordingAPI> api, std::shared_ptr<NativeRecorder> recorder,
        std::shared_ptr<UploadWorker> uploader, std::shared_ptr<ChunkStore> chunkStore,
        std::shared_ptr<RecoveryStore> recoveryStore, std::shared_ptr<SpeakerMappingService> mapping,
        std::shared_ptr<FinalizeService> finalizeService, std::shared_ptr<DiagnosticsCollector> diagnostics,
        std::shared_ptr<Clock> clock, std::shared_ptr<CoreLogger> logger, RecordingCoordinatorHooks hooks,
        Timings timings = {});
    ~RecordingCoordinator();
    RecordingCoordinator(const RecordingCoordinator&) = delete;
    RecordingCoordinator& operator=(const RecordingCoordinator&) = delete;

    // Reads; each takes the lock and hands out a copy.
    RecordingPhase phase() const;
    /// The phase with the number of the change that set it (0 before any change).
    std::pair<RecordingPhase, std::uint64_t> phaseWithSequence() const;
    RecordingWarnings warnings() const;
    ProcessingLine processingLine() const;
    std::optional<StartBlocker> startBlocker() const;
    std::optional<SuccessSummary> successSummary() const;
    std::vector<std::int64_t> missingChunks() const;
    /// True while a stopped recording waits for a new sign-in to be finalised: the session ended
    /// while it was being finalised. Everything is kept; the next sign-in of its user (after the
    /// sign-out that a new sign-in takes) finishes it without asking anything again.
    bool awaitsSignIn() const;
    std::optional<std::string> currentRecordingId() const;
    /// The report language of the held context; "nl" without one.
    std::string outputLanguage() const;
    bool isMappingInFlight() const;
    /// Whole recorded seconds, pauses left out; 0 before the native start.
    std::int64_t elapsedActiveSeconds() const;
    /// Nothing before the native start of the current recording.
    std::optional<TimerAnchor> timerAnchor() const;
    const Timings& timings() const { return timings_; }
    SpeakerListModel speakerList() const;
    ShareComposer share() const;
    std::optional<std::string> selectedTemplateId() const;
    /// Under the lock; notifies the tick observers.
    void setSelectedTemplateId(std::optional<std::string> templateId);
    /// In `errorRecoverable`: true when `retryFinalize` would finish the recording, false when
    /// the error came from the start (a retry then starts a new recording with the same context).
    bool canRetryFinalize() const;

    /// Replaces the report language of the held context and notifies the tick observers;
    /// nothing without one.
    void updateOutputLanguage(const std::string& language);
    /// Observers cannot be removed; they are not called at registration.
    void onPhaseChange(PhaseObserver observer);
    void onSequencedPhaseChange(SequencedPhaseObserver observer);
    void onTick(TickObserver observer);

    void sessionDidSignIn();
    /// Stops a running capture first (keeping its chunks and a stopped recovery record for the
    /// same user), ends every task, and moves to `signedOut`. Blocks until the tasks have ended.
    void sessionDidSignOut();
    /// For the owner's shutdown: ends every task and waits for them, leaving the phase and the
    /// record as they are. A stop at the pause limit that is under way finishes its capture and
    /// writes its stopped record first; what follows a stop is left for the next launch.
    void endTasks();

    // Recorder and uploader events, for an owner that installs its own recorder handlers.
    void ingest(const AudioChunkEvent& chunk);
    void ingest(const RecorderStateChange& stateChange);
    void ingest(const AudioErrorEvent& audioError);
    void ingest(const NativeUploadEvent& uploadEvent);

    /// Checks, registers and starts a recording; the outcome shows in the phase, `startBlocker`
    /// and `currentRecordingId`.
    void startRecording(const PreflightContext& context);

    void pauseRecording();
    void resumeRecording();
    /// Asks for the stop confirmation.
    void stopTapped();
    void stopCancelled();
    void stopConfirmed();
    void stopFromPause();

    /// Runs `change` on the speaker list under the lock; it must not call the coordinator.
    void updateSpeakers(const std::function<void(SpeakerListModel&)>& change);
    void confirmSpeakers();
    void backToSpeakerReview();
    /// Runs `change` on the share composer under the lock; it must not call the coordinator.
    void updateShare(const std::function<void(ShareComposer&)>& change);
    /// When the submission starts, returns only after the whole finalise pipeline has ended.
    SubmitOutcome submitShare(bool isOnline);
    void retryFinalize();
    /// After this many finalise tries in a row that could not read whether an earlier,
    /// unanswered finalise reached the backend, the user may send it regardless.
    static constexpr int unreadableStatesBeforeSendAnyway = 3;
    /// In `errorRecoverable` after `unreadableStatesBeforeSendAnyway` such tries: true. The
    /// report may then come twice.
    bool canSendFinalizeAnyway() const;
    /// Retries as `retryFinalize` does, but sends the finalise without asking the backend
    /// whether the earlier one reached it. Nothing unless `canSendFinalizeAnyway`.
    void sendFinalizeAnyway();
    void dismissToIdle();
    /// After a start refused for a permission, the microphone, free disk or the chunk folder:
    /// checks that cause again and, when it is gone, clears the blocker and returns to `idle`.
    /// True when it did; nothing in any other phase. Blocks while it asks the recorder.
    bool recheckStartBlocker();

    /// Reopens the unfinished recording of `user` into the processing flow, or past the reviews
    /// its user already went through: on the share review when the speakers were confirmed,
    /// straight to the finalise when the share was sent too. A record of another user, or any
    /// record while a recording is under way, is left untouched. A recording with no chunk on
    /// disk and none known to the record is never finished as a success: with nothing on the
    /// server either it was empty and is discarded; otherwise the server's list stands in for
    /// the lost files, as far as a recording of its length can hold, or it is refused.
    ///
    /// The running recording's record is tried first, then each record kept apart (a recording
    /// refused at an earlier sign-in, or one a newer recording took the place of), oldest first,
    /// until one opens; those left wait for the next sign-in. A refused recording's record is
    /// kept apart, out of the way of the next recording. The answer is the opened recording's,
    /// else that of the first one the user has not heard of yet, else of the first tried.
    RecoveryDecision recoverIfNeeded(const AuthUser& user, const std::string& userName);
    /// The recordings of `user` kept apart for a later sign-in, oldest first, without the one
    /// the coordinator holds.
    std::vector<KeptRecording> keptRecordings(const AuthUser& user) const;
    /// In `errorRecoverable` after a finalise failed (`canRetryFinalize`): the recording it
    /// failed for, as the error card names it; nothing otherwise.
    std::optional<KeptRecording> failedRecording() const;
    /// The user gives up the recording `recordingId`: its record and chunk files go, and nothing
    /// else. The recording on the error card of a failed finalise goes with the card (back to
    /// `idle`); another one only while the coordinator is idle, never the recording of this run
    /// while it is under way. False when nothing was discarded.
    bool discardRecording(const std::string& recordingId);

    void switchMicrophone(const std::string& deviceId);
    void switchOutput(const std::string& deviceId);
    void switchSystemAudio(SystemAudioMode mode, const std::optional<std::string>& targetId);

private:
    struct Private {};

public:
    RecordingCoordinator(Private, AppConfig config, std::shared_ptr<RecordingAPI> api,
                         std::shared_ptr<NativeRecorder> recorder, std::shared_ptr<UploadWorker> uploader,
                         std::shared_ptr<ChunkStore> chunkStore, std::shared_ptr<RecoveryStore> recoveryStore,
                         std::shared_ptr<SpeakerMappingService> mapping,
                         std::shared_ptr<FinalizeService> finalizeService,
                         std::shared_ptr<DiagnosticsCollector> diagnostics, std::shared_ptr<Clock> clock,
                         std::shared_ptr<CoreLogger> logger, RecordingCoordinatorHooks hooks, Timings timings);

private:
    using Lock = std::unique_lock<std::mutex>;
    using Weak = std::weak_ptr<RecordingCoordinator>;

    // Core.
    std::optional<RecordingPhase> fire(const RecordingEvent& event);
    /// Fires only when `accepts` holds, checked in the same hold of the lock (it may read fields).
    std::optional<RecordingPhase> fireIf(const RecordingEvent& event,
                                         const std::function<bool(RecordingPhase)>& accepts);
    void notifyTick();
    void cancelAllTasks();
    void wireRecorderEvents();
    /// Stores `next` in `field` under the lock; the task it replaces is cancelled and joined
    /// after the lock is released.
    void replaceTask(Task RecordingCoordinator::*field, Task next);
    void cancelTask(Task RecordingCoordinator::*field);
    std::int64_t elapsedActiveSecondsLocked() const;
    void note(LogLevel level, std::string message);

    // Start.
    void refuseStart(std::uint64_t start, const StartBlocker& blocker, const RecordingEvent& event,
                     bool fromStartRoad);
    /// A sign-out came while capture started: stop it, keep its chunks under a stopped record
    /// of the same user, or remove everything when no chunk was cut.
    void keepOrDropCaptureEndedBySignOut(RecordingManifest record);

    // Live events.
    void handleChunk(const AudioChunkEvent& chunk);
    void handleRecorderStateChange(const RecorderStateChange& change);
    void handleAudioError(const AudioErrorEvent& error);
    void handleUploadEvent(const NativeUploadEvent& event);
    void startNoChunkWatchdog();
    void cancelNoChunkWatchdog();
    static void runNoChunkWatchdog(const Weak& weak, std::shared_ptr<Clock> clock, double seconds);

    // Pause, resume and stop.
    RecordingManifest pauseRecord(const std::optional<Date>& pausedAt) const;
    void sendPauseHeartbeat();
    void startHeartbeatLoop();
    void startMaxPauseTimer();
    void performStop();
    /// Stops capture for the stop or for a sign-out; nothing when another stop already runs.
    std::optional<std::expected<std::int64_t, RecorderError>> claimAndStopRecorder();
    /// Writes the stopped record and notes the active seconds at the stop.
    void saveStoppedRecord(std::optional<std::int64_t> lastSequence);
    /// What the reviews decided so far; nothing before the speakers are confirmed. Under the lock.
    std::optional<ReviewDecisions> reviewLocked() const;
    /// Rewrites the stopped record with what the reviews decided, so a relaunch asks none of it again.
    void saveReviewedRecord();
    /// Every write of the recovery record goes through here: it is stamped with the moment of
    /// the write, and writes never interleave (a chunk's stamp cannot undo a pause).
    void writeRecord(RecordingManifest record);
    /// A chunk arrived: the running recording's record is stamped, so that a relaunch knows
    /// how long it ran at least.
    void markRecordAlive();

    // Processing and speaker names.
    using MappingOperation = std::function<SpeakerMappingService::Outcome()>;
    void runProcessingSequence();
    void startBackgroundReconciliation();
    /// `afterReview`: the lookup runs again for speakers that were confirmed without it; the
    /// names it finds join the confirmed list.
    void startMappingTask(MappingOperation operation, bool afterReview = false);
    void startLongMappingPoll(bool afterReview = false);
    void startOnDemandMapping(bool afterReview = false);
    /// After a new sign-in: looks the speaker names up again when the last lookup could not run
    /// for want of a session.
    void lookUpNamesMissedForSignIn();
    /// Waits (on the clock) until a lookup started by `lookUpNamesMissedForSignIn` has ended.
    void awaitNamesMissedForSignIn();
    void openSpeakerReview();
    static void runProcessing(const Weak& weak, std::shared_ptr<Clock> clock, Timings timings, bool longRecording,
                              bool hadNoAudio);
    static void runPreverification(const Weak& weak, std::shared_ptr<Clock> clock, std::string recordingId,
                                   std::int64_t lastSequence);
    /// The sequences among `sequences` whose chunk file is still on disk, or could not be looked for.
    std::vector<std::int64_t> withChunkFile(const std::string& recordingId, const std::vector<std::int64_t>& sequences) const;

    // Review, share and finalise.
    void runFinalizePipeline();
    void finalizeVerifiedRecording(const std::string& recordingId, std::int64_t lastSequence,
                                   const PreflightContext& context);
    /// The last chunk the recording made: the highest one on disk (0 when there is none).
    std::int64_t lastSequenceMade(const std::string& recordingId) const;
    /// The seconds of audio a recording's chunks hold (1 to `lastSequence`).
    double recordedSeconds(const std::string& recordingId, std::int64_t lastSequence) const;
    /// The most chunks the recording of `record` can have made, by its length: its active time
    /// at the stop, or the time from its start to its pause or to now.
    std::int64_t mostChunksOf(const RecordingManifest& record, Date now) const;
    /// Keeps the record apart for a later sign-in (`kept`: it is kept apart already) and marks
    /// it told.
    RecoveryDecision refuseRecovery(const RecordingManifest& record, RecoveryDecision::Refusal why, bool kept);
    /// Recovers the recording of one record of the signed-in user; `kept`: a record kept apart.
    RecoveryDecision recoverRecord(const AuthUser& user, const std::string& userName, const RecordingManifest& record,
                                   bool kept);
    /// Removes the record, from where it is kept.
    void dropRecord(const RecordingManifest& record, bool kept);
    /// A kept record whose recording reopens becomes the running recording's record.
    void promoteKeptRecord(const RecordingManifest& record);
    /// The last moment the recording of `record` is known to have run (`knownEnd`), else `now`.
    static Date lastSignOfLife(const RecordingManifest& record, Date now);
    /// The start of its pause, else the record's last write, when that lies between the
    /// recording's start and now; nothing for a record without such a stamp (an older one).
    static std::optional<Date> knownEnd(const RecordingManifest& record, Date now);
    /// Finalise wait ended with chunks missing that are neither on disk nor under way. Those a
    /// second look also finds gone can never arrive: each is replaced on disk by silence of its
    /// length, to be sent and verified as any chunk, so a lost chunk costs only its own seconds.
    /// Lost chunks above the last one kept whose length nobody knows (never shown to exist) are
    /// cut from the end instead. False when nothing was lost for sure, or nothing is kept.
    bool standInForLostChunks(const std::string& recordingId, const std::vector<std::int64_t>& missing);
    /// The length in AAC frames of each chunk 1 to `lastSequence`, for the success summary: read
    /// from its file, else (no file, or one that cannot be read) the usual length of this
    /// recording's chunks. Empty when no chunk of the recording could be read.
    std::vector<std::int64_t> chunkFrames(const std::string& recordingId, std::int64_t lastSequence) const;
    /// The usual length in frames of the recording's chunks (1 to `lastSequence`): the middle of
    /// those read from disk, the last and the silenced ones left out; nothing when none was read.
    std::optional<std::int64_t> usualChunkFrames(const std::string& recordingId, std::int64_t lastSequence) const;
    /// Silence of `frames` frames, from the recorder's encoder when the hook gives it.
    std::vector<std::uint8_t> silenceOf(std::int64_t frames) const;
    /// What the success screen shows of the recording's content: its length and the stretches
    /// that were lost.
    void describeDelivered(const std::string& recordingId, std::int64_t lastSequence, SuccessSummary& summary) const;
    void reportUploadsIncomplete(std::vector<std::int64_t> missing);
    /// The session is over: the flow stops in `errorRecoverable` (through `event`) until the
    /// next sign-in, keeping everything.
    void waitForSignIn(const RecordingEvent& event);
    /// True when the session cannot be renewed: no token comes any more.
    bool sessionIsOver() const;
    /// A finalise that failed with `error`: the sign-in state when only a new session can help,
    /// else a recoverable error.
    void finalizeFailed(const FinalizeService::FinalizeError& error);
    /// The backend took the finalise: the success summary, the record and the chunk files go,
    /// and the success hook runs.
    void finishFinalized(const std::string& recordingId, const FinalizePayload& payload,
                         const std::optional<std::string>& templateId);
    /// Sets whether a finalise is out without a clear answer, and writes it to the record.
    void markFinalizeUnconfirmed(bool unconfirmed);
    /// At a sign-in: finishes the recording that waited for it, when it is `record`'s and the
    /// user's. False when there is none such.
    bool resumeAfterSignIn(const AuthUser& user, const RecordingManifest& record);
    /// Goes on with a recovered recording whose speakers were confirmed before the relaunch: to
    /// the share review, or to the finalise when that was sent too.
    bool continueReviewedRecording(bool shareSent);

    // Services and settings, fixed at construction.
    const AppConfig config_;
    const std::shared_ptr<RecordingAPI> api_;
    const std::shared_ptr<NativeRecorder> recorder_;
    const std::shared_ptr<UploadWorker> uploader_;
    const std::shared_ptr<ChunkStore> chunkStore_;
    const std::shared_ptr<RecoveryStore> recoveryStore_;
    const std::shared_ptr<SpeakerMappingService> mapping_;
    const std::shared_ptr<FinalizeService> finalizeService_;
    const std::shared_ptr<DiagnosticsCollector> diagnostics_;
    const std::shared_ptr<Clock> clock_;
    const std::shared_ptr<CoreLogger> logger_;
    const RecordingCoordinatorHooks hooks_;
    const Timings timings_;

    mutable std::mutex lock_;
    RecordingStateMachine machine_{RecordingPhase::signedOut};
    std::optional<PreflightContext> context_;
    std::optional<std::string> recordingId_;
    std::optional<std::string> recordingSecret_;
    std::optional<Date> startedAt_;
    double totalPausedMs_ = 0;
    std::optional<Date> pauseStartedAt_;
    std::optional<std::int64_t> lastSequence_;
    std::set<std::int64_t> receivedSequences_;
    std::set<std::int64_t> localUploaded_;
    /// Counts the times a sequence left `localUploaded_` (also by a clear): while it stands
    /// still, the set only grew.
    std::uint64_t localUploadedTakenBack_ = 0;
    RecordingWarnings warningsStorage_;
    ProcessingLine processingLineStorage_ = ProcessingLine::secured;
    std::vector<std::string> mappingOutcomeNames_;
    bool mappingInFlight_ = false;
    bool processingOpened_ = false;
    Task earlyMappingTask_;
    Task heartbeatTask_;
    Task maxPauseTask_;
    Task noChunkWatchdogTask_;
    Task processingTask_;
    Task preverifyTask_;
    Task signInResumeTask_;
    std::optional<StartBlocker> blockerStorage_;
    std::optional<SuccessSummary> successStorage_;
    std::vector<std::int64_t> missingChunksStorage_;
    SpeakerListModel speakerList_;
    ShareComposer share_;
    std::optional<std::string> selectedTemplateId_;
    std::vector<std::shared_ptr<const SequencedPhaseObserver>> phaseObservers_;
    std::uint64_t phaseSequence_ = 0;
    std::vector<std::shared_ptr<const TickObserver>> tickObservers_;

    /// Active seconds when capture ended; the success summary's duration.
    std::optional<std::int64_t> stoppedActiveSeconds_;
    /// A finalise went out and got no answer or a server error: the backend is asked before
    /// another one goes.
    bool finalizeUnconfirmed_ = false;
    /// Finalise tries in a row that could not read whether the unanswered one reached the backend.
    int unreadableFinalizeStates_ = 0;
    /// The next finalise goes out without that question (the user chose to send anyway).
    bool sendDespiteUnknownState_ = false;
    /// The last speaker lookup ended for want of a session; the next sign-in runs it again.
    bool namesAwaitSignIn_ = false;
    /// A lookup for speakers confirmed without it runs.
    bool namesAfterReviewInFlight_ = false;
    /// The current error came from the start, so a retry starts anew.
    bool errorFromStart_ = false;
    bool pauseInFlight_ = false;
    bool stopClaimed_ = false;
    bool awaitingSignIn_ = false;
    /// The speaker list was confirmed / the share review was sent (also before a relaunch).
    bool speakersConfirmed_ = false;
    bool shareSent_ = false;
    /// Counts start requests, so a start that outlived a sign-out cannot act on a newer one.
    std::uint64_t startGeneration_ = 0;
    /// The success hook's task; nobody waits for it.
    Task successHookTask_;
    /// The recording's end came from the server's list, or lost chunks were cut from its end.
    bool endMayBeMissing_ = false;
    /// Chunks lost for good whose place holds silence of their length.
    std::set<std::int64_t> silencedChunks_;
    /// Serialises the recovery record's writes (never taken under `lock_`, nor the other way).
    std::mutex recordWriteLock_;
};

}  // namespace kavrel
