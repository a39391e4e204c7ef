/*
 * Works out a recording's processing phase on each request from the finalise time in the shared
 * backend and the current wall-clock time; no timer runs and nothing is written back. A caller
 * holding a recording id first resolves it to a meeting id and then asks for the status with that.
 */
#include "KavrelCore/Mocks/MockRecordingStatusProvider.hpp"

namespace kavrel {

MockRecordingStatusProvider::MockRecordingStatusProvider(std::shared_ptr<MockBackend> backend, double transcribeWindow,
                                                         double generateWindow)
    : backend_(std::move(backend)), transcribeWindow_(transcribeWindow), generateWindow_(generateWindow) {}

std::expected<std::optional<std::string>, APIError> MockRecordingStatusProvider::resolveMeetingId(
    const std::string& recordingId) {
    return backend_->meetingIdOf(recordingId);
}

std::expected<std::optional<RecordingStatus>, APIError> MockRecordingStatusProvider::fetchStatus(
    const std::string& meetingId) {
    const Date now = backend_->wallClock()->now();
    return backend_->withState([&](const MockBackend::State& state) -> std::optional<RecordingStatus> {
        const MockBackend::MeetingRecord* found = nullptr;
        std::string recordingId;
        // The finalise times and payloads are keyed by recording id, so the search has to bring
        // back the map key as well as the meeting.
        for (const auto& [id, meeting] : state.meetings) {
            if (meeting.meetingId == meetingId) {
                found = &meeting;
                recordingId = id;
                break;
            }
        }
        // An unknown meeting gives an empty optional, whereas a known one not yet finalised gets a
        // default status below.
        if (!found) return std::nullopt;

        RecordingStatus status;
        const auto finalizedAt = state.finalizedAt.find(recordingId);
        if (finalizedAt == state.finalizedAt.end()) return status;

        const double elapsed = secondsBetween(finalizedAt->second, now);
        // With windows of 10 and 20 seconds, 9.9 is transcribing, exactly 10 is generating and
        // exactly 30 is delivered.
        if (elapsed < transcribeWindow_) {
            status.phase = RecordingStatusPhase::transcribing;
        } else if (elapsed < transcribeWindow_ + generateWindow_) {
            status.phase = RecordingStatusPhase::generating;
        } else {
            status.phase = RecordingStatusPhase::delivered;
            // Counted from the finalise and not from `now`, so repeated requests report the same
            // delivery time.
            status.deliveredAt = finalizedAt->second + secondsToDuration(transcribeWindow_ + generateWindow_);
            for (const auto& payload : state.finalized) {
                if (payload.recording_id != recordingId) continue;
                status.recipientCount = static_cast<std::int64_t>(payload.recipients.size());
                break;
            }
        }
        return status;
    });
}

}  // namespace kavrel
