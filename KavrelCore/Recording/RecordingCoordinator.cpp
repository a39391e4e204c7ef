/*
 * Wires the recorder and uploader to the coordinator and holds its core: reads, phase changes,
 * observers, tasks and sign-out. Events come in through callbacks that hold the coordinator
 * weakly. A phase change is applied and numbered under the lock, and the observers are called
 * after its release; replaced tasks are likewise joined outside the lock. Sign-out first makes a
 * pending start stale, then stops capture and saves the record, then ends the tasks, and fires
 * signedOut last.
 */
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include "KavrelCore/Support/Saturating.hpp"

#include <array>
#include <cmath>

namespace kavrel {

namespace {

// Phases in which the native recorder captures (or holds a paused capture).
bool captureRuns(RecordingPhase phase) {
    // The listed phases count whatever isCapturing says of them. Sign-out uses the answer to
    // decide whether the recorder has to be stopped, so a new phase that holds a capture must be
    // covered here or there.
    switch (phase) {
        case RecordingPhase::pausedUser:
        case RecordingPhase::interruptedSystem:
        case RecordingPhase::resuming:
        case RecordingPhase::resumeFailed:
            return true;
        default:
            return isCapturing(phase);
    }
}

}  // namespace

std::shared_ptr<RecordingCoordinator> RecordingCoordinator::create(
    AppConfig config, std::shared_ptr<RecordingAPI> api, std::shared_ptr<NativeRecorder> recorder,
    std::shared_ptr<UploadWorker> uploader, std::shared_ptr<ChunkStore> chunkStore,
    std::shared_ptr<RecoveryStore> recoveryStore, std::shared_ptr<SpeakerMappingService> mapping,
    std::shared_ptr<FinalizeService> finalizeService, std::shared_ptr<DiagnosticsCollector> diagnostics,
    std::shared_ptr<Clock> clock, std::shared_ptr<CoreLogger> logger, RecordingCoordinatorHooks hooks,
    Timings timings) {
    // make_shared needs a public constructor; the Private tag, whose name is private to the class,
    // points callers to create instead.
    auto coordinator = std::make_shared<RecordingCoordinator>(
        Private{}, std::move(config), std::move(api), std::move(recorder), std::move(uploader),
        std::move(chunkStore), std::move(recoveryStore), std::move(mapping), std::move(finalizeService),
        std::move(diagnostics), std::move(clock), std::move(logger), std::move(hooks), timings);
    // weak_from_this is empty until a shared_ptr owns the object, so the wiring cannot happen in
    // the constructor.
    coordinator->wireRecorderEvents();
    return coordinator;
}

RecordingCoordinator::RecordingCoordinator(Private, AppConfig config, std::shared_ptr<RecordingAPI> api,
                                           std::shared_ptr<NativeRecorder> recorder,
                                           std::shared_ptr<UploadWorker> uploader,
                                           std::shared_ptr<ChunkStore> chunkStore,
                                           std::shared_ptr<RecoveryStore> recoveryStore,
                                           std::shared_ptr<SpeakerMappingService> mapping,
                                           std::shared_ptr<FinalizeService> finalizeService,
                                           std::shared_ptr<DiagnosticsCollector> diagnostics,
                                           std::shared_ptr<Clock> clock, std::shared_ptr<CoreLogger> logger,
                                           RecordingCoordinatorHooks hooks, Timings timings)
    : config_(std::move(config)),
      api_(std::move(api)),
      recorder_(std::move(recorder)),
      uploader_(std::move(uploader)),
      chunkStore_(std::move(chunkStore)),
      recoveryStore_(std::move(recoveryStore)),
      mapping_(std::move(mapping)),
      finalizeService_(std::move(finalizeService)),
      diagnostics_(std::move(diagnostics)),
      clock_(std::move(clock)),
      logger_(std::move(logger)),
      hooks_(std::move(hooks)),
      timings_(timings),
      share_(std::string_view{}) {}

RecordingCoordinator::~RecordingCoordinator() {
    // The tasks see the coordinator gone; asking them all to stop first lets them wind down
    // together while the members are destroyed (and joined) one by one.
    for (Task* task : {&earlyMappingTask_, &heartbeatTask_, &maxPauseTask_, &noChunkWatchdogTask_, &processingTask_,
                       &preverifyTask_}) {
        task->cancel();
    }
}

void RecordingCoordinator::wireRecorderEvents() {
    // The coordinator owns the recorder and the uploader, so a strong capture in their callbacks
    // could close an ownership cycle. An event that comes after the coordinator is gone finds
    // lock() empty and is dropped; while a handler runs, self keeps the object alive.
    const Weak weak = weak_from_this();
    RecorderEventHandlers handlers;
    handlers.onAudioChunk = [weak](const AudioChunkEvent& chunk) {
        if (auto self = weak.lock()) self->handleChunk(chunk);
    };
    handlers.onStateChange = [weak](const RecorderStateChange& change) {
        if (auto self = weak.lock()) self->handleRecorderStateChange(change);
    };
    handlers.onAudioError = [weak](const AudioErrorEvent& error) {
        if (auto self = weak.lock()) self->handleAudioError(error);
    };
    handlers.onNativeUpload = [weak](const NativeUploadEvent& event) {
        if (auto self = weak.lock()) self->handleUploadEvent(event);
    };
    // onLevel stays empty here, so level events are dropped unless an owner installs its own
    // handlers.
    recorder_->setEventHandlers(std::move(handlers));
    // Upload events from the uploader and from the recorder end in the same handler.
    uploader_->setOnEvent([weak](const NativeUploadEvent& event) {
        if (auto self = weak.lock()) self->handleUploadEvent(event);
    });
}

// MARK: reads

RecordingPhase RecordingCoordinator::phase() const {
    Lock guard(lock_);
    return machine_.phase;
}

RecordingWarnings RecordingCoordinator::warnings() const {
    Lock guard(lock_);
    return warningsStorage_;
}

ProcessingLine RecordingCoordinator::processingLine() const {
    Lock guard(lock_);
    return processingLineStorage_;
}

std::optional<StartBlocker> RecordingCoordinator::startBlocker() const {
    Lock guard(lock_);
    return blockerStorage_;
}

std::optional<SuccessSummary> RecordingCoordinator::successSummary() const {
    Lock guard(lock_);
    return successStorage_;
}

std::vector<std::int64_t> RecordingCoordinator::missingChunks() const {
    Lock guard(lock_);
    return missingChunksStorage_;
}

bool RecordingCoordinator::awaitsSignIn() const {
    Lock guard(lock_);
    return awaitingSignIn_;
}

std::optional<std::string> RecordingCoordinator::currentRecordingId() const {
    Lock guard(lock_);
    return recordingId_;
}

std::string RecordingCoordinator::outputLanguage() const {
    Lock guard(lock_);
    return context_ ? context_->outputLanguage : std::string("nl");
}

bool RecordingCoordinator::isMappingInFlight() const {
    Lock guard(lock_);
    return mappingInFlight_;
}

std::int64_t RecordingCoordinator::elapsedActiveSeconds() const {
    Lock guard(lock_);
    return elapsedActiveSecondsLocked();
}

// The caller must hold lock_, which is not recursive. Example: started 100 s ago, totalPausedMs_
// at 20000 and a pause that began 10 s ago give 30000 ms paused and 70 active seconds.
std::int64_t RecordingCoordinator::elapsedActiveSecondsLocked() const {
    if (!startedAt_) return 0;
    const Date now = clock_->now();
    double pausedMs = totalPausedMs_;
    if (pauseStartedAt_) pausedMs += secondsBetween(*pauseStartedAt_, now) * 1000;
    const double elapsed = secondsBetween(*startedAt_, now) - pausedMs / 1000;
    // A clock that was set back can make the difference negative; that reads as 0.
    return elapsed > 0 ? saturatingInt64(elapsed) : 0;
}

std::optional<RecordingCoordinator::TimerAnchor> RecordingCoordinator::timerAnchor() const {
    Lock guard(lock_);
    if (!startedAt_) return std::nullopt;
    // The start is moved forward by the finished pauses, so now minus the anchor is the active
    // time: a start at 12:00:00 with 30000 ms paused gives 12:00:30. A pause still running is not
    // in that shift and is handed over beside it.
    return TimerAnchor{*startedAt_ + secondsToDuration(totalPausedMs_ / 1000), pauseStartedAt_};
}

SpeakerListModel RecordingCoordinator::speakerList() const {
    Lock guard(lock_);
    return speakerList_;
}

ShareComposer RecordingCoordinator::share() const {
    Lock guard(lock_);
    return share_;
}

std::optional<std::string> RecordingCoordinator::selectedTemplateId() const {
    Lock guard(lock_);
    return selectedTemplateId_;
}

void RecordingCoordinator::setSelectedTemplateId(std::optional<std::string> templateId) {
    // Decided under the lock but acted on after it: the record's write lock is never taken under
    // lock_, and a tick observer may call the reads, which take lock_ themselves.
    bool keep = false;
    {
        Lock guard(lock_);
        // The comparison must come before the move below, which replaces the old choice. Before
        // the speakers are confirmed there is no review to store.
        keep = speakersConfirmed_ && selectedTemplateId_ != templateId;
        selectedTemplateId_ = std::move(templateId);
    }
    // Chosen on the share review: a relaunch keeps it.
    if (keep) saveReviewedRecord();
    notifyTick();
}

bool RecordingCoordinator::canRetryFinalize() const {
    Lock guard(lock_);
    return machine_.phase == RecordingPhase::errorRecoverable && !errorFromStart_;
}

void RecordingCoordinator::updateOutputLanguage(const std::string& language) {
    bool keep = false;
    {
        Lock guard(lock_);
        if (!context_) return;
        keep = speakersConfirmed_ && context_->outputLanguage != language;
        context_->outputLanguage = language;
    }
    if (keep) saveReviewedRecord();
    notifyTick();
}

// MARK: observers and the phase

std::pair<RecordingPhase, std::uint64_t> RecordingCoordinator::phaseWithSequence() const {
    // Both are read in one hold of the lock, so the number belongs to this phase.
    Lock guard(lock_);
    return {machine_.phase, phaseSequence_};
}

void RecordingCoordinator::onPhaseChange(PhaseObserver observer) {
    // Wrapped into the one observer list, so both kinds are called in the order they were
    // registered.
    onSequencedPhaseChange([observer = std::move(observer)](RecordingPhase phase, std::uint64_t) { observer(phase); });
}

void RecordingCoordinator::onSequencedPhaseChange(SequencedPhaseObserver observer) {
    Lock guard(lock_);
    // Shared pointers let a notification copy the list under the lock without copying the
    // callbacks, and keep each callback alive while a new registration changes the vector.
    phaseObservers_.push_back(std::make_shared<const SequencedPhaseObserver>(std::move(observer)));
}

void RecordingCoordinator::onTick(TickObserver observer) {
    Lock guard(lock_);
    tickObservers_.push_back(std::make_shared<const TickObserver>(std::move(observer)));
}

std::optional<RecordingPhase> RecordingCoordinator::fire(const RecordingEvent& event) { return fireIf(event, {}); }

std::optional<RecordingPhase> RecordingCoordinator::fireIf(const RecordingEvent& event,
                                                           const std::function<bool(RecordingPhase)>& accepts) {
    std::vector<std::shared_ptr<const SequencedPhaseObserver>> observers;
    RecordingPhase current;
    std::uint64_t sequence = 0;
    std::optional<RecordingPhase> next;
    {
        Lock guard(lock_);
        // Checked in the same hold as the change; otherwise the phase could move between the check
        // and the event. An empty accepts sets no condition.
        if (accepts && !accepts(machine_.phase)) return std::nullopt;
        next = machine_.apply(event);
        // An event the machine refuses uses up no number and reaches no observer.
        if (!next) return std::nullopt;
        observers = phaseObservers_;
        current = machine_.phase;
        // Two threads can deliver their changes out of order, say 6 before 5; the number lets an
        // observer discard the late 5.
        sequence = ++phaseSequence_;
    }
    // Called without the lock, so an observer may read the coordinator.
    for (const auto& observer : observers) (*observer)(current, sequence);
    return next;
}

void RecordingCoordinator::notifyTick() {
    std::vector<std::shared_ptr<const TickObserver>> observers;
    {
        Lock guard(lock_);
        observers = tickObservers_;
    }
    for (const auto& observer : observers) (*observer)();
}

void RecordingCoordinator::note(LogLevel level, std::string message) { diagnostics_->note(level, std::move(message)); }

// MARK: tasks

void RecordingCoordinator::replaceTask(Task RecordingCoordinator::*field, Task next) {
    // Declared outside the locked block so that its destructor, which joins, runs after the
    // release. Joining under the lock would deadlock with a task that is waiting for lock_.
    Task replaced;
    {
        Lock guard(lock_);
        replaced = std::move(this->*field);
        this->*field = std::move(next);
    }
    replaced.cancel();
    // `replaced` is joined here, with the lock released (or let go when it is this very thread).
}

// An empty task takes the field, so the old one is cancelled and joined and nothing runs in its
// place.
void RecordingCoordinator::cancelTask(Task RecordingCoordinator::*field) { replaceTask(field, Task()); }

void RecordingCoordinator::cancelAllTasks() {
    // A task that is joined here may start another before it ends (the stop at the pause limit
    // starts the processing), so the fields are emptied again until a round finds none.
    while (true) {
        // Example: round one takes the pause-limit task, which starts the processing before it
        // ends; round two takes that one; round three finds nothing and returns. successHookTask_
        // is left out because nobody waits for it.
        std::array<Task, 7> tasks;
        {
            Lock guard(lock_);
            tasks[0] = std::move(earlyMappingTask_);
            tasks[1] = std::move(heartbeatTask_);
            tasks[2] = std::move(maxPauseTask_);
            tasks[3] = std::move(noChunkWatchdogTask_);
            tasks[4] = std::move(processingTask_);
            tasks[5] = std::move(preverifyTask_);
            tasks[6] = std::move(signInResumeTask_);
        }
        bool anyStarted = false;
        for (auto& task : tasks) {
            anyStarted = anyStarted || task.isStarted();
            task.cancel();
        }
        // Both aborts come before the join at the end of the round, which could otherwise wait for
        // a lookup or finalise to run its course. They also run in a round without tasks, as a
        // finalise can be running on a caller's thread.
        mapping_->abort();
        finalizeService_->abort();
        if (!anyStarted) return;
        // The handles are joined as `tasks` goes out of scope (one running this very call is let go).
    }
}

void RecordingCoordinator::endTasks() { cancelAllTasks(); }

// MARK: sign-in and sign-out

void RecordingCoordinator::sessionDidSignIn() { fire(RecordingEvent::Kind::signedIn); }

void RecordingCoordinator::sessionDidSignOut() {
    bool stopCapture = false;
    bool askRecorder = false;
    {
        Lock guard(lock_);
        ++startGeneration_;  // a start still under way must not act any more
        // Without a recording there is nothing to keep, and a stop that is already claimed ends
        // the capture itself.
        if (recordingId_ && !stopClaimed_) {
            stopCapture = captureRuns(machine_.phase);
            // A capture error leaves the engine's state unknown; ask it.
            askRecorder = machine_.phase == RecordingPhase::errorRecoverable && !errorFromStart_ && !lastSequence_;
        }
    }
    // Asked after the lock is released, because recorder events take the same lock in their
    // handlers.
    if (askRecorder) stopCapture = recorder_->runtimeState().recordingActive;
    if (stopCapture) {
        // Nothing recorded is lost: the chunks stay and the record says stopped, so the same
        // user can finish the recording after the next sign-in.
        if (auto stopped = claimAndStopRecorder()) {
            // Getting here means this call claimed the stop; an empty result would mean another
            // stop did. When the recorder reports an error, last stays empty and the stopped
            // record is still written.
            std::optional<std::int64_t> last;
            if (stopped->has_value()) {
                last = stopped->value();
                // This guard ends with the inner block, so the lock is free again when the record
                // is saved.
                Lock guard(lock_);
                lastSequence_ = last;
            }
            note(LogLevel::info, "signed out while recording — capture stopped");
            saveStoppedRecord(last);
        }
    }
    // Also waits for a stop at the pause limit that its task has claimed, so that one writes its
    // record before the phase becomes signedOut.
    cancelAllTasks();
    fire(RecordingEvent::Kind::signedOut);
}

}  // namespace kavrel
