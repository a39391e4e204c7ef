/*
 * Collects log entries and chunk counts in memory and copies them into a payload on request. One
 * mutex guards the diary, the counters, the recording id and the sink pointer. A session start
 * resets the diary and counters, notes and chunk events then add to them, and a payload can be
 * taken at any moment.
 */
#include "KavrelCore/Recording/DiagnosticsCollector.hpp"

#include <algorithm>

namespace kavrel {

namespace {
double millisecondsSince1970(Date date) {
    return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
}
}  // namespace

// The clock member is declared before the session start and so is initialised first; the start
// time reads the member because the parameter has already been moved from.
DiagnosticsCollector::DiagnosticsCollector(std::shared_ptr<Clock> clock, std::string platform, std::string appVersion)
    : clock_(std::move(clock)),
      sessionStart_(clock_->now()),
      platform_(std::move(platform)),
      appVersion_(std::move(appVersion)) {}

// The caller must hold the lock, which is not recursive; taking it here would deadlock
// startSession and note.
void DiagnosticsCollector::appendLocked(LogLevel level, std::string message) {
    logs_.push_back({millisecondsSince1970(clock_->now()), std::string(toString(level)), std::move(message)});
    while (logs_.size() > maxLogs) logs_.pop_front();
}

void DiagnosticsCollector::startSession(std::optional<std::string> recordingId) {
    std::lock_guard guard(lock_);
    recordingId_ = std::move(recordingId);
    sessionStart_ = clock_->now();
    logs_.clear();
    chunksReceived_ = 0;
    chunksUploaded_ = 0;
    // Written after the wipe, so it is the first entry of the new diary.
    appendLocked(LogLevel::info, "session start platform=" + platform_ + " v=" + appVersion_);
}

void DiagnosticsCollector::setRecordingId(std::string recordingId) {
    std::lock_guard guard(lock_);
    recordingId_ = std::move(recordingId);
}

void DiagnosticsCollector::note(LogLevel level, std::string message) {
    // This copy of the pointer keeps the sink alive through the call below, even if setSink
    // replaces it meanwhile.
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard guard(lock_);
        // The message is copied, not moved, since the sink still needs it.
        appendLocked(level, message);
        sink = sink_;
    }
    if (sink && *sink) (*sink)(level, message);
}

void DiagnosticsCollector::chunkReceived() {
    std::lock_guard guard(lock_);
    ++chunksReceived_;
}

void DiagnosticsCollector::chunkUploaded() {
    std::lock_guard guard(lock_);
    ++chunksUploaded_;
}

DiagnosticsPayload DiagnosticsCollector::payload(std::optional<std::int64_t> lastSequence,
                                                 std::vector<std::int64_t> failedChunks,
                                                 std::optional<std::int64_t> uploadedCount,
                                                 std::optional<bool> extraIsPaused, std::optional<double> totalPausedMs,
                                                 std::optional<std::string> fatalErrorCode,
                                                 std::optional<std::string> fatalErrorMessage,
                                                 std::optional<std::string> recoveryMarker) const {
    std::lock_guard guard(lock_);
    // A caller's count wins over the collector's own: with 7 uploads counted and 5 passed in, both
    // the payload and its summary say 5.
    const std::int64_t uploaded = uploadedCount.value_or(chunksUploaded_);
    // Counts only entries still in the diary, so an error pushed out by the size limit no longer
    // shows in the totals.
    const auto countLevel = [&](std::string_view level) {
        return static_cast<std::int64_t>(
            std::count_if(logs_.begin(), logs_.end(), [&](const auto& entry) { return entry.level == level; }));
    };
    DiagnosticsPayload result;
    result.lastSequence = lastSequence;
    result.receivedCount = chunksReceived_;
    result.uploadedCount = uploaded;
    // Must be filled before failedChunks is moved away below, as it takes the number of failed
    // chunks from that list.
    result.summary = DiagnosticsSummary{
        chunksReceived_,
        uploaded,
        static_cast<std::int64_t>(failedChunks.size()),
        countLevel("error"),
        countLevel("warn"),
        std::chrono::duration<double, std::milli>(clock_->now() - sessionStart_).count(),
    };
    result.failedChunks = std::move(failedChunks);
    result.recordingId = recordingId_;
    result.sessionStart = millisecondsSince1970(sessionStart_);
    result.platform = platform_;
    result.logs.assign(logs_.begin(), logs_.end());
    result.isPaused = extraIsPaused;
    result.totalPausedMs = totalPausedMs;
    result.fatalErrorCode = std::move(fatalErrorCode);
    result.fatalErrorMessage = std::move(fatalErrorMessage);
    result.recoveryMarker = std::move(recoveryMarker);
    return result;
}

void DiagnosticsCollector::setSink(Sink sink) {
    auto shared = std::make_shared<const Sink>(std::move(sink));
    std::lock_guard guard(lock_);
    sink_ = std::move(shared);
}

}  // namespace kavrel
