/*
 * Finds speaker names for a recording, paces the processing stage until the speaker review opens,
 * and checks in the background which chunks the server holds. runProcessingSequence starts a task
 * that begins one of two lookups by recording length, waits on mappingInFlight_ up to a deadline,
 * then calls openSpeakerReview. Both lookups go through startMappingTask, which lets one run at a
 * time and stores its result under lock_. The tasks capture weak pointers and lock them for short
 * stretches, so a sleeping task does not keep the coordinator alive. A lookup missed for want of a
 * sign-in is run again later, with its names joining the confirmed speakers.
 */
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace kavrel {

namespace {

// Speaker names never reach a log line: the outcome is written with the number of names.
std::string describe(const SpeakerMappingService::Outcome& outcome) {
    using Kind = SpeakerMappingService::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::names: return fmt::format("names({} names)", outcome.names.size());
        case Kind::none: return fmt::format("none({})", outcome.reason);
        case Kind::aborted: return "aborted";
    }
    // Reached only if kind holds a value outside the cases above; the function must still return a
    // string.
    return "unknown";
}

}  // namespace

// Filters the sequences down to those worth uploading again, keeping their order.
std::vector<std::int64_t> RecordingCoordinator::withChunkFile(const std::string& recordingId,
                                                              const std::vector<std::int64_t>& sequences) const {
    std::vector<std::int64_t> present;
    for (auto sequence : sequences) {
        // A look that failed says nothing: the chunk counts as there until a look finds it gone.
        if (chunkStore_->exists(recordingId, sequence) != ChunkStore::Presence::absent) present.push_back(sequence);
    }
    return present;
}

// Runs one lookup at a time: a call made while another is in flight returns at once and its
// operation is dropped. afterReview marks a lookup whose names may still join speakers the user
// has already confirmed.
void RecordingCoordinator::startMappingTask(MappingOperation operation, bool afterReview) {
    std::optional<std::string> recordingId;
    {
        Lock guard(lock_);
        if (mappingInFlight_) return;
        mappingInFlight_ = true;
        if (afterReview) namesAfterReviewInFlight_ = true;
        recordingId = recordingId_;
    }
    notifyTick();
    replaceTask(&RecordingCoordinator::earlyMappingTask_,
                Task([weak = weak_from_this(), operation = std::move(operation), afterReview, recordingId] {
                    if (weak.expired()) return;
                    // The lookup can take long, so it runs without the lock and without a strong
                    // pointer; the coordinator may be gone by the time it returns, hence the
                    // second weak.lock().
                    const auto outcome = operation();
                    auto self = weak.lock();
                    if (!self) return;
                    using Kind = SpeakerMappingService::Outcome::Kind;
                    bool keep = false;
                    {
                        Lock guard(self->lock_);
                        self->mappingInFlight_ = false;
                        if (afterReview) self->namesAfterReviewInFlight_ = false;
                        // Still this recording's lookup: a new recording owns the fields now.
                        const bool current = self->recordingId_ == recordingId;
                        // Confirmed speakers are touched only by a lookup started for that
                        // purpose, and only while its recording is still the current one.
                        const bool joinsConfirmed = afterReview && current && self->speakersConfirmed_;
                        if (outcome.kind == Kind::names) {
                            self->mappingOutcomeNames_ = outcome.names;
                            // Speakers confirmed without a lookup get its names too; what the
                            // user decided stays as it was.
                            if (self->machine_.phase == RecordingPhase::speakerReview || joinsConfirmed) {
                                self->speakerList_.mergeMappingResults(outcome.names);
                            }
                        }
                        // An aborted lookup proves nothing, so the flag stays as it was. Names
                        // clear it, and so does a none with another reason; only the sign-in
                        // reason sets it.
                        if (current && outcome.kind != Kind::aborted) {
                            self->namesAwaitSignIn_ = outcome.kind == Kind::none &&
                                                      outcome.reason == SpeakerMappingService::signInRequiredReason;
                        }
                        // Decided under the lock, acted on after it is released. It does not
                        // depend on names having come, so a changed namesAwaitSignIn_ leads to a
                        // save too; once a success is stored there is no save.
                        keep = joinsConfirmed && !self->successStorage_;
                    }
                    self->note(LogLevel::info, "mapping outcome: " + describe(outcome));
                    if (keep) self->saveReviewedRecord();
                    self->notifyTick();
                }));
}

// Does nothing unless a lookup ended for want of a sign-in and the speakers are confirmed. Without
// that confirmation the ordinary processing does its own lookup.
void RecordingCoordinator::lookUpNamesMissedForSignIn() {
    bool longRecording = false;
    {
        Lock guard(lock_);
        if (!namesAwaitSignIn_ || !speakersConfirmed_) return;
        // The active time fixed at the stop wins over the running count.
        longRecording = static_cast<double>(stoppedActiveSeconds_.value_or(elapsedActiveSecondsLocked())) >=
                        timings_.longRecordingThreshold;
    }
    // What the lookup asked before the session ended counts for nothing: it starts afresh.
    mapping_->resetForNewRecording();
    note(LogLevel::info, "signed in again — looking up the speaker names once more");
    if (longRecording) {
        startLongMappingPoll(true);
    } else {
        startOnDemandMapping(true);
    }
}

// Blocks the calling thread until the lookup started with afterReview has ended, or until the
// sleep reports a cancel. The lock is let go before each sleep because the lookup's task needs it
// to clear the flag.
void RecordingCoordinator::awaitNamesMissedForSignIn() {
    while (true) {
        {
            Lock guard(lock_);
            if (!namesAfterReviewInFlight_) return;
        }
        if (!clock_->sleep(0.25)) return;
    }
}

void RecordingCoordinator::startLongMappingPoll(bool afterReview) {
    startMappingTask([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return SpeakerMappingService::Outcome::none("no_recording");
        const auto recordingId = self->currentRecordingId();
        if (!recordingId) return SpeakerMappingService::Outcome::none("no_recording");
        const auto mapping = self->mapping_;
        // Only the mapping service is kept alive during the long poll, not the coordinator.
        self.reset();
        return mapping->pollLongRecordingMapping(*recordingId);
    }, afterReview);
}

// Waits up to onDemandUploadWait for chunks 1 to the last one to be uploaded, then asks for the
// names. Each way out of the wait, including the timeout, still leads to the request.
void RecordingCoordinator::startOnDemandMapping(bool afterReview) {
    startMappingTask([weak = weak_from_this()] {
        std::shared_ptr<SpeakerMappingService> mapping;
        std::shared_ptr<Clock> clock;
        std::string recordingId;
        double uploadWait = 0;
        {
            auto self = weak.lock();
            if (!self) return SpeakerMappingService::Outcome::none("no_recording");
            const auto id = self->currentRecordingId();
            if (!id) return SpeakerMappingService::Outcome::none("no_recording");
            recordingId = *id;
            mapping = self->mapping_;
            clock = self->clock_;
            uploadWait = self->timings_.onDemandUploadWait;
        }
        const Date start = clock->now();
        while (secondsBetween(start, clock->now()) < uploadWait) {
            auto self = weak.lock();
            if (!self) break;
            std::optional<std::int64_t> last;
            std::set<std::int64_t> known;
            {
                Lock guard(self->lock_);
                last = self->lastSequence_;
                known = self->localUploaded_;
            }
            // Zero means the recording made no chunk, so there is no upload to wait for. An unset
            // last sequence means the end is not known yet, and the wait goes on.
            if (last && *last == 0) break;
            if (last) {
                const auto uploaded = self->uploader_->uploadedSequences();
                known.insert(uploaded.begin(), uploaded.end());
                bool complete = true;
                // A gap keeps the wait going: with last = 3 and known = {1, 3}, the loop stops at
                // 2 with complete false.
                for (std::int64_t sequence = 1; sequence <= *last && complete; ++sequence) {
                    complete = known.contains(sequence);
                }
                if (complete) break;
            }
            // Released before the sleep, so that waiting does not prolong the coordinator's life.
            self.reset();
            // A cancelled lookup stops waiting instead of spinning.
            if (!clock->sleep(0.5)) break;
        }
        return mapping->runOnDemandMapping(recordingId);
    }, afterReview);
}

void RecordingCoordinator::runProcessingSequence() {
    bool longRecording = false;
    bool hadNoAudio = false;
    {
        // This state is reset before the task starts; processingOpened_ must be false, or
        // openSpeakerReview would return without opening anything.
        Lock guard(lock_);
        processingLineStorage_ = ProcessingLine::secured;
        processingOpened_ = false;
        longRecording = static_cast<double>(elapsedActiveSecondsLocked()) >= timings_.longRecordingThreshold;
        hadNoAudio = warningsStorage_.noAudio;
    }
    notifyTick();
    replaceTask(&RecordingCoordinator::processingTask_,
                Task([weak = weak_from_this(), clock = clock_, timings = timings_, longRecording, hadNoAudio] {
                    runProcessing(weak, clock, timings, longRecording, hadNoAudio);
                }));
}

// Works from a weak pointer and its own copies of clock and timings, so it can sleep without the
// coordinator. Sleep results are ignored here; the cancel check after each pause ends the sequence
// instead.
void RecordingCoordinator::runProcessing(const Weak& weak, std::shared_ptr<Clock> clock, Timings timings,
                                         bool longRecording, bool hadNoAudio) {
    const auto cancelled = [] { return Task::isCurrentCancelled(); };
    // Returns false once the coordinator is gone, which the callers treat like a cancel.
    const auto setLine = [&weak](ProcessingLine line) {
        auto self = weak.lock();
        if (!self) return false;
        {
            Lock guard(self->lock_);
            self->processingLineStorage_ = line;
        }
        self->notifyTick();
        return true;
    };

    // Taken before the lookup and the first delay, so the deadlines and the minimum duration
    // include both.
    const Date start = clock->now();
    {
        auto self = weak.lock();
        if (!self) return;
        // mappingInFlight_ is set before these calls return, so the wait below cannot mistake a
        // lookup that has not begun for a finished one.
        if (longRecording) {
            self->startLongMappingPoll();
        } else {
            self->startOnDemandMapping();
        }
    }
    (void)clock->sleep(timings.processingPhase1Delay);
    if (cancelled() || !setLine(ProcessingLine::searching)) return;

    // Without audio the deadline is the start itself, so the wait loop is skipped; the minimum
    // duration below still applies.
    const Date mappingDeadline = hadNoAudio ? start : start + secondsToDuration(timings.processingMax);
    const Date chunkDeadline = start + secondsToDuration(timings.processingChunkFailsafe);
    if (hadNoAudio) {
        if (auto self = weak.lock()) {
            self->note(LogLevel::info, "processing: opname eindigde zonder audio — mapping-wachttijd overgeslagen");
        }
    }
    // Leaving this loop does not stop the lookup. Names that come once the speaker review is open
    // are merged by startMappingTask.
    while (clock->now() < mappingDeadline) {
        if (cancelled()) return;
        auto self = weak.lock();
        if (!self) return;
        bool inFlight = false;
        bool finalChunkArrived = false;
        {
            Lock guard(self->lock_);
            inFlight = self->mappingInFlight_;
            const auto last = self->lastSequence_;
            // Looks for the last chunk alone, not for gaps before it. With no last sequence, or
            // zero, it stays false and the failsafe can end the wait.
            finalChunkArrived = last && *last > 0 && self->receivedSequences_.contains(*last);
        }
        if (!inFlight) break;
        if (clock->now() >= chunkDeadline && !finalChunkArrived) {
            self->note(LogLevel::warn, "processing failsafe: chunk completion not done after 8s");
            break;
        }
        self.reset();
        (void)clock->sleep(0.25);
    }

    const double spent = secondsBetween(start, clock->now());
    // Fills up to the minimum: with processingMin at 5 and 3.5 seconds spent, it sleeps another
    // 1.5.
    if (spent < timings.processingMin) (void)clock->sleep(timings.processingMin - spent);
    if (cancelled() || !setLine(ProcessingLine::preparingList)) return;
    (void)clock->sleep(timings.processingPhase3Delay);
    if (cancelled() || !setLine(ProcessingLine::ready)) return;
    (void)clock->sleep(timings.processingOpenDelay);
    if (cancelled()) return;
    if (auto self = weak.lock()) self->openSpeakerReview();
}

void RecordingCoordinator::openSpeakerReview() {
    {
        Lock guard(lock_);
        // Check and set happen under one lock, so of two callers only one goes on.
        if (processingOpened_) return;
        processingOpened_ = true;
    }
    // The hook is outside code and is called without the lock held.
    const auto profileName = hooks_.currentProfileName ? hooks_.currentProfileName() : std::nullopt;
    {
        Lock guard(lock_);
        speakerList_.prefillHost(profileName);
        // Picks up names that arrived while the processing was still showing.
        speakerList_.mergeMappingResults(mappingOutcomeNames_);
    }
    fire(RecordingEvent::Kind::processingFinished);
    notifyTick();
}

void RecordingCoordinator::startBackgroundReconciliation() {
    std::optional<std::string> recordingId;
    std::int64_t last = 0;
    {
        Lock guard(lock_);
        recordingId = recordingId_;
        last = lastSequence_.value_or(0);
    }
    // Cancelled before the check below, so an earlier run ends even when this recording has
    // nothing to verify.
    cancelTask(&RecordingCoordinator::preverifyTask_);
    if (!recordingId || last < 1) return;
    replaceTask(&RecordingCoordinator::preverifyTask_,
                Task([weak = weak_from_this(), clock = clock_, id = *recordingId, last] {
                    runPreverification(weak, clock, id, last);
                }));
}

// Compares the server's chunk list with what is known here, up to 60 times with two seconds
// between, so about two minutes plus the time of the requests. It ends early once nothing is left
// to send or the phase moves past the reviews.
void RecordingCoordinator::runPreverification(const Weak& weak, std::shared_ptr<Clock> clock, std::string recordingId,
                                              std::int64_t lastSequence) {
    const auto inRange = [lastSequence](std::int64_t sequence) { return sequence >= 1 && sequence <= lastSequence; };
    std::set<std::int64_t> acknowledged;  // handed to the uploader already
    for (int pass = 0; pass < 60; ++pass) {
        if (Task::isCurrentCancelled()) return;
        {
            auto self = weak.lock();
            if (!self) return;
            const auto current = self->phase();
            if (current != RecordingPhase::processingMapping && current != RecordingPhase::speakerReview &&
                current != RecordingPhase::shareReview) {
                return;
            }
            // Must be taken before the list is asked for: it lets requeueIdleSince tell uploads
            // that finished after this point from those the answer could have covered.
            const auto mark = self->uploader_->uploadMark();
            const auto answer = self->api_->listRecordingChunks(recordingId);
            // An unchecked answer changes nothing; the pass is spent and the next one asks again.
            if (answer.checked) {
                // Forgotten here, so a chunk the server lost and later lists again is handed to
                // the uploader once more.
                for (auto sequence : answer.missing) acknowledged.erase(sequence);
                std::vector<std::int64_t> held;
                for (auto sequence : answer.uploadedSequences) {
                    // insert(...).second is true only for a sequence not yet in the set, so an
                    // acknowledged chunk is not handed over on every pass.
                    if (inRange(sequence) && acknowledged.insert(sequence).second) held.push_back(sequence);
                }
                if (!held.empty()) {
                    self->uploader_->acceptServerAcks(held);
                    Lock guard(self->lock_);
                    self->localUploaded_.insert(held.begin(), held.end());
                }
                // Joins what the server misses with what nobody here knows as uploaded. With
                // lastSequence = 4, missing = {3, 9} and known = {1, 2, 3}, 9 is out of range, 3
                // comes from the server and 4 from the loop, giving {3, 4}.
                std::set<std::int64_t> requeue;
                for (auto sequence : answer.missing) {
                    if (inRange(sequence)) requeue.insert(sequence);
                }
                std::set<std::int64_t> known;
                {
                    Lock guard(self->lock_);
                    known = self->localUploaded_;
                }
                const auto uploaded = self->uploader_->uploadedSequences();
                known.insert(uploaded.begin(), uploaded.end());
                for (std::int64_t sequence = 1; sequence <= lastSequence; ++sequence) {
                    if (!known.contains(sequence)) requeue.insert(sequence);
                }
                // Empty only if the server misses no chunk in range and each of 1 to lastSequence
                // is known as uploaded.
                if (requeue.empty()) {
                    self->note(LogLevel::info, fmt::format("pre-verificatie compleet: alle {} chunks op de server",
                                                           lastSequence));
                    return;
                }
                // Only a chunk still on disk can be uploaded again.
                const auto present = self->withChunkFile(recordingId, {requeue.begin(), requeue.end()});
                // An upload that got through after the look is not sent again on its word.
                if (!present.empty()) self->uploader_->requeueIdleSince(present, mark);
            }
        }
        (void)clock->sleep(2);
    }
}

}  // namespace kavrel
