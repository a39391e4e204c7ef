#include "KavrelCore/Recording/FinalizeService.hpp"

#include "KavrelCore/Recording/RecordingLimits.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <set>
#include <unordered_set>

namespace kavrel {

FinalizeService::FinalizeService(std::shared_ptr<RecordingAPI> api, std::shared_ptr<Clock> clock, Config config,
                                 std::shared_ptr<CoreLogger> logger, std::shared_ptr<RecordingStatusProviding> status)
    : api_(std::move(api)),
      clock_(std::move(clock)),
      config_(config),
      logger_(std::move(logger)),
      status_(std::move(status)) {}

void FinalizeService::abort() {
    std::lock_guard guard(lock_);
    abortFlag_ = true;
}

void FinalizeService::reset() {
    std::lock_guard guard(lock_);
    abortFlag_ = false;
}

bool FinalizeService::isAborted() const {
    std::lock_guard guard(lock_);
    return abortFlag_;
}

FinalizeService::WaitResult FinalizeService::waitForServerChunks(const std::string& recordingId,
                                                                 std::int64_t lastSequence,
                                                                 const LocalProgress& localProgress,
                                                                 const SequencesCallback& onServerAck,
                                                                 const SequencesCallback& kick,
                                                                 const std::function<void()>& beforeLook) {
    if (lastSequence < 1) return WaitResult::allChunksOnServer();
    if (lastSequence > RecordingLimits::maxChunkSequence) {
        logger_->error(fmt::format("finalise wait refused: last sequence {} is beyond what a recording can hold",
                                   lastSequence));
        return WaitResult::missing({});
    }

    const auto inRange = [lastSequence](std::int64_t sequence) { return sequence >= 1 && sequence <= lastSequence; };
    const Date start = clock_->now();
    Date lastProgress = start;
    int unsupportedPolls = 0;
    int unansweredPolls = 0;  // in a row
    std::optional<std::pair<std::int64_t, std::size_t>> previous;
    // What the caller has been told is on the server: each poll hands on only what is new.
    std::vector<bool> acknowledged(static_cast<std::size_t>(lastSequence) + 1, false);

    // Set once the last look queued missing chunks again with the backend answering: from then
    // on the wait only watches those uploads end, until this moment at the latest.
    std::optional<Date> lastUploadsDeadline;

    while (true) {
        if (isAborted()) return WaitResult::aborted();
        // The poll that begins at the absolute limit is the last look. No pause runs past the
        // limit, so the wait never gives up on what it last saw before a pause: a backend back from
        // an outage during the last pause is asked before the wait ends.
        const bool lastLook = !lastUploadsDeadline && secondsBetween(start, clock_->now()) >= config_.absoluteTimeout;

        if (beforeLook) beforeLook();
        const auto answer = api_->listRecordingChunks(recordingId);
        // Only a session that is over keeps the list from being asked for at all: waiting
        // cannot mend that, a new sign-in can.
        if (answer.signInRequired) return WaitResult::signInRequired();
        unansweredPolls = answer.checked ? 0 : unansweredPolls + 1;
        if (answer.checked) {
            // A chunk the server reports missing again is acknowledged anew once it is back.
            for (const auto sequence : answer.missing) {
                if (inRange(sequence)) acknowledged[static_cast<std::size_t>(sequence)] = false;
            }
            std::vector<std::int64_t> acked;
            for (const auto sequence : answer.uploadedSequences) {
                if (!inRange(sequence) || acknowledged[static_cast<std::size_t>(sequence)]) continue;
                acknowledged[static_cast<std::size_t>(sequence)] = true;
                acked.push_back(sequence);
            }
            if (!acked.empty()) onServerAck(acked);
        }

        // Progress is a change in the local uploads, or an upload still under way (in flight or
        // in its back-off): the wait never gives up on a chunk the uploader is still trying.
        const auto snapshot = localProgress();
        if (!previous || previous->first != snapshot.uploadedCount || previous->second != snapshot.missing.size() ||
            snapshot.pendingCount > 0) {
            lastProgress = clock_->now();
        }
        previous = std::make_pair(snapshot.uploadedCount, snapshot.missing.size());

        std::vector<std::int64_t> missing;
        if (answer.checked) {
            std::unordered_set<std::int64_t> merged(snapshot.missing.begin(), snapshot.missing.end());
            for (auto sequence : answer.missing) {
                if (inRange(sequence)) merged.insert(sequence);
            }
            missing.assign(merged.begin(), merged.end());
            std::sort(missing.begin(), missing.end());
            unsupportedPolls = 0;
            const bool lost = std::any_of(snapshot.unsendable.begin(), snapshot.unsendable.end(), [&](std::int64_t sequence) {
                return std::binary_search(missing.begin(), missing.end(), sequence);
            });
            if (lost) {
                const auto shown = std::min<std::ptrdiff_t>(5, std::ssize(snapshot.unsendable));
                logger_->warn(fmt::format("finalise wait: {} chunk(s) on neither the server nor the disk: [{}]",
                                          snapshot.unsendable.size(),
                                          fmt::join(snapshot.unsendable.begin(), snapshot.unsendable.begin() + shown, ", ")));
                return WaitResult::missing(missing);
            }
            if (!missing.empty()) {
                // Watching the last look's uploads, nothing more is started: the wait has to end.
                if (!lastUploadsDeadline) kick(missing);
            } else if (snapshot.pendingCount == 0) {
                return WaitResult::allChunksOnServer();
            }
        } else {
            missing = snapshot.missing;
            if (!missing.empty() && !lastUploadsDeadline) kick(missing);
            // Only a backend without the list function can never confirm; then the local
            // acknowledgements are all there is. A passing failure proves nothing: the wait goes
            // on and, without progress, ends in an error that keeps everything for a retry.
            if (answer.listUnsupported) {
                ++unsupportedPolls;
                if (missing.empty() && snapshot.pendingCount == 0 && unsupportedPolls >= 3) {
                    logger_->warn(fmt::format(
                        "list-recording-chunks unavailable after {} attempts — falling back to local/native ACKs (iOS parity)",
                        unsupportedPolls));
                    return WaitResult::allChunksOnServer();
                }
            } else {
                unsupportedPolls = 0;
            }
        }

        if (lastUploadsDeadline) {
            // The uploads the last look started have ended, or had their time.
            if (snapshot.pendingCount == 0 || clock_->now() >= *lastUploadsDeadline) return WaitResult::missing(missing);
        } else if (lastLook && answer.checked && !missing.empty()) {
            // The backend answers at the last look (it may have come back from an outage during
            // the last pause, while chunks that had used up their attempts sat idle): the chunks
            // just queued again get their chance before the wait gives up.
            lastUploadsDeadline = clock_->now() + secondsToDuration(config_.lastLookUploadWait);
        } else if (lastLook || secondsBetween(lastProgress, clock_->now()) > config_.noProgressTimeout) {
            return WaitResult::missing(missing);
        }
        // Through an outage the backend is asked less and less often, as a refresh is. A single
        // miss is tried again at once: it may be the refusal that shows the session has ended.
        double pause = config_.pollInterval;
        if (unansweredPolls > 1) {
            const double backOff = config_.listOutagePause * std::pow(2.0, std::min(unansweredPolls - 2, 16));
            pause = std::max(pause, std::min(config_.longestListOutagePause, backOff));
        }
        const double untilLimit = lastUploadsDeadline ? secondsBetween(clock_->now(), *lastUploadsDeadline)
                                                      : config_.absoluteTimeout - secondsBetween(start, clock_->now());
        if (!clock_->sleep(std::min(pause, std::max(0.0, untilLimit)))) return WaitResult::aborted();
    }
}

FinalizePayload FinalizeService::buildPayload(const FinalizeInput& input) {
    FinalizePayload payload;
    payload.recording_id = input.recordingId;
    payload.user_id = input.user.id;
    payload.user_email = input.user.email;
    payload.user_name = input.userName;
    if (input.meetingName) {
        auto trimmed = UnicodeText::trimmed(*input.meetingName);
        if (!trimmed.empty()) payload.meeting_name = std::move(trimmed);
    }
    payload.recipients = input.share.recipientsPayload();
    payload.participants = input.speakers.participantsPayload();
    payload.upload_mode = input.uploadMode;
    payload.include_transcription = input.share.includeTranscription;
    payload.attachment_word = input.share.attachmentWord;
    if (const auto count = input.speakers.speakerCountPayload()) {
        payload.speaker_count = count->count;
        payload.speaker_count_mode = count->mode;
    }
    payload.output_language = input.outputLanguage;
    payload.diagnostics = input.diagnostics;
    payload.prompt_template_id = input.selectedTemplateId;
    return payload;
}

FinalizeService::FinalizeError FinalizeService::failureOf(const APIError& error) {
    if (error.kind() == APIError::Kind::network || error.kind() == APIError::Kind::timeout) {
        return FinalizeError::offline();
    }
    if (error.kind() == APIError::Kind::unauthenticated) return FinalizeError::signInRequired();
    return FinalizeError::backend(toString(error), error.httpStatus());
}

std::expected<void, FinalizeService::FinalizeError> FinalizeService::finalize(const FinalizePayload& payload) {
    const auto result = api_->finalizeRecording(payload);
    if (result) return {};
    return std::unexpected(failureOf(result.error()));
}

std::expected<bool, FinalizeService::FinalizeError> FinalizeService::backendHasFinalized(const std::string& recordingId) {
    const auto meetingId = status_->resolveMeetingId(recordingId);
    if (!meetingId) return std::unexpected(failureOf(meetingId.error()));
    if (!*meetingId) return false;
    const auto status = status_->fetchStatus(**meetingId);
    if (!status) return std::unexpected(failureOf(status.error()));
    // A failed processing ranks below `recording`: only a state the finalise starts counts.
    return status->has_value() && rank((*status)->phase) > rank(RecordingStatusPhase::recording);
}

std::string toString(const FinalizeService::FinalizeError& error) {
    using Kind = FinalizeService::FinalizeError::Kind;
    switch (error.kind) {
        case Kind::missingChunks: return fmt::format("missingChunks({})", fmt::join(error.missingChunks, ", "));
        case Kind::backend: return fmt::format("backend({})", error.message);
        case Kind::noLastSequence: return "noLastSequence";
        case Kind::offline: return "offline";
        case Kind::signInRequired: return "signInRequired";
    }
    return {};
}

}  // namespace kavrel
