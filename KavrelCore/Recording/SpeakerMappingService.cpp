/*
 * Fetches the speaker names of a recording by polling the backend, blocking the calling thread.
 * Both polling entry points get the meeting id from findMeeting and end in poll. The lock guards
 * the abort flag, the posted flag and the cached id, and is not held during API calls or sleeps,
 * so abort can get in from another thread. The cached id is not tied to a recordingId, so
 * resetForNewRecording must run before another recording is looked up.
 */
#include "KavrelCore/Recording/SpeakerMappingService.hpp"

namespace kavrel {

SpeakerMappingService::SpeakerMappingService(std::shared_ptr<RecordingAPI> api, std::shared_ptr<Clock> clock,
                                             Config config)
    : api_(std::move(api)), clock_(std::move(clock)), config_(config) {}

void SpeakerMappingService::resetForNewRecording() {
    std::lock_guard guard(lock_);
    abortFlag_ = false;
    didPostOnDemand_ = false;
    cachedMeetingId_.reset();
}

// Keeps the posted flag and the cached id: a further stop flow of the same recording must not post
// the request twice.
void SpeakerMappingService::resetForNewStopFlow() {
    std::lock_guard guard(lock_);
    abortFlag_ = false;
}

void SpeakerMappingService::abort() {
    std::lock_guard guard(lock_);
    abortFlag_ = true;
}

bool SpeakerMappingService::isAborted() const {
    std::lock_guard guard(lock_);
    return abortFlag_;
}

std::optional<std::string> SpeakerMappingService::resolveMeetingId(const std::string& recordingId) {
    auto found = findMeeting(recordingId);
    if (!found) return std::nullopt;
    return std::move(*found);
}

// The error is a reason text that callers pass on in Outcome::none. Only a found id is cached, so
// a failed lookup is made again on the next call.
std::expected<std::string, std::string> SpeakerMappingService::findMeeting(const std::string& recordingId) {
    {
        std::lock_guard guard(lock_);
        if (cachedMeetingId_) return *cachedMeetingId_;
    }
    const auto found = api_->resolveMeetingId(recordingId);
    if (!found) {
        return std::unexpected(std::string(found.error().kind() == APIError::Kind::unauthenticated ? signInRequiredReason
                                                                                                  : "meeting_not_found"));
    }
    if (!*found) return std::unexpected(std::string("meeting_not_found"));
    std::lock_guard guard(lock_);
    cachedMeetingId_ = **found;
    return *cachedMeetingId_;
}

SpeakerMappingService::Outcome SpeakerMappingService::pollLongRecordingMapping(const std::string& recordingId) {
    const auto meetingId = findMeeting(recordingId);
    if (!meetingId) return Outcome::none(meetingId.error());
    return poll(*meetingId, config_.longPollInterval, config_.longPollDeadline);
}

SpeakerMappingService::Outcome SpeakerMappingService::runOnDemandMapping(const std::string& recordingId) {
    if (isAborted()) return Outcome::aborted();
    const auto meetingId = findMeeting(recordingId);
    if (!meetingId) return Outcome::none(meetingId.error());
    {
        std::lock_guard guard(lock_);
        // Reading and setting the flag under one lock lets just one of two overlapping calls post.
        // It happens after the lookup, so a missing meeting does not use up the request.
        const bool alreadyPosted = didPostOnDemand_;
        didPostOnDemand_ = true;
        if (alreadyPosted) return Outcome::none("already_posted");
    }
    const auto dispatch = api_->triggerEarlySpeakerMapping(*meetingId);
    if (!dispatch && dispatch.error().kind() == APIError::Kind::unauthenticated) {
        // Nothing went out without a token: the request is still to be made after a new sign-in.
        std::lock_guard guard(lock_);
        didPostOnDemand_ = false;
        return Outcome::none(signInRequiredReason);
    }
    // Here the posted flag stays set: a later call gets "already_posted" until
    // resetForNewRecording.
    if (!dispatch) return Outcome::none("dispatch_failed");
    if (!dispatch->shouldPoll()) {
        return Outcome::none(dispatch->reason.value_or(dispatch->status.value_or("rejected")));
    }
    return poll(*meetingId, config_.onDemandPollInterval, config_.onDemandPollDeadline);
}

SpeakerMappingService::Outcome SpeakerMappingService::poll(const std::string& meetingId, double interval,
                                                           double deadline) {
    const Date start = clock_->now();
    int grace = config_.gracePolls;
    while (true) {
        if (isAborted()) return Outcome::aborted();
        if (secondsBetween(start, clock_->now()) > deadline) return Outcome::none("timeout");
        const auto row = api_->fetchMeetingMapping(meetingId);
        if (!row && row.error().kind() == APIError::Kind::unauthenticated) return Outcome::none(signInRequiredReason);
        // Names win over any status. Other fetch errors fall through to the next round, until the
        // deadline.
        if (row) {
            if (!row->participants.empty()) return Outcome::withNames(row->participants);
            const auto& status = row->earlyMappingStatus;
            if (status == "failed") return Outcome::none("failed");
            if (status == "done" || status == "skipped") {
                // The names may lag behind the final status, so some polls are granted. With
                // gracePolls at 2, two empty "done" rows are passed over and the third ends the
                // loop.
                if (grace <= 0) return Outcome::none(*status);
                --grace;
            }
        }
        // An unfinished sleep counts as an abort.
        if (!clock_->sleep(interval)) return Outcome::aborted();
    }
}

}  // namespace kavrel
