/*
 * Serves the recording calls from state held in the shared backend: a registration adds a meeting
 * and an empty chunk set under a new recording id, and the later calls read or extend that state
 * by recording id or meeting id. The state is reached through `withState` or the backend's own
 * methods, while this class's mutex guards the injected registration error alone.
 */
#include "KavrelCore/Mocks/MockRecordingAPI.hpp"

#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

namespace kavrel {

MockRecordingAPI::MockRecordingAPI(std::shared_ptr<MockBackend> backend) : backend_(std::move(backend)) {}

void MockRecordingAPI::setFailInit(std::optional<InitRecordingError> error) {
    std::lock_guard guard(lock_);
    failInit_ = std::move(error);
}

std::expected<InitRecordingResponse, InitRecordingFailure> MockRecordingAPI::initRecording(const InitRecordingRequest&) {
    {
        // The lock ends with this block, so the backend is never entered while it is held.
        std::lock_guard guard(lock_);
        if (failInit_) return std::unexpected(InitRecordingFailure(*failInit_));
    }
    const std::string recordingId = backend_->withState([](MockBackend::State& state) {
        ++state.recordingCounter;
        // If the counter rises from 6 to 7, the id starts with "rec_mock_7_"; the counter alone
        // keeps ids distinct within one backend state.
        std::string id = "rec_mock_" + std::to_string(state.recordingCounter) + "_" + randomUUID().substr(0, 8);
        state.meetings[id] = MockBackend::MeetingRecord{UnicodeText::lowercased(randomUUID()), {}, std::nullopt};
        state.uploadedChunks[id] = {};
        return id;
    });
    InitRecordingResponse response;
    response.recordingId = recordingId;
    response.recordingSecret = "secret_" + randomUUID().substr(0, 12);
    return response;
}

ChunkReconciliation MockRecordingAPI::listRecordingChunks(const std::string& recordingId) {
    return backend_->withState([&](MockBackend::State& state) {
        ChunkReconciliation reconciliation;
        reconciliation.checked = true;
        const auto held = state.uploadedChunks.find(recordingId);
        // An unknown recording and one without chunks give the same empty answer. Returning here
        // also keeps `rbegin()` below off an empty set.
        if (held == state.uploadedChunks.end() || held->second.empty()) return reconciliation;
        const auto& sequences = held->second;
        reconciliation.uploadedSequences.assign(sequences.begin(), sequences.end());
        // With 1, 2 and 5 held, the loop runs from 1 to 5 and reports 3 and 4. A chunk lost after
        // the highest one held does not show up here.
        for (std::int64_t sequence = 1; sequence <= *sequences.rbegin(); ++sequence) {
            if (!sequences.contains(sequence)) reconciliation.missing.push_back(sequence);
        }
        return reconciliation;
    });
}

std::expected<void, APIError> MockRecordingAPI::finalizeRecording(const FinalizePayload& payload) {
    const Date now = backend_->wallClock()->now();
    backend_->withState([&](MockBackend::State& state) {
        state.finalized.push_back(payload);
        // A repeated finalise appends another payload but overwrites the time, which restarts the
        // phases that `MockRecordingStatusProvider` counts from it.
        state.finalizedAt[payload.recording_id] = now;
    });
    return {};
}

std::expected<void, APIError> MockRecordingAPI::diagnosticSync(const std::string& recordingId, const std::string&,
                                                               const DiagnosticsPayload& diagnostics) {
    backend_->withState([&](MockBackend::State& state) {
        state.diagnosticSyncs.push_back(MockBackend::DiagnosticSync{recordingId, diagnostics});
    });
    return {};
}

std::expected<std::optional<std::string>, APIError> MockRecordingAPI::resolveMeetingId(const std::string& recordingId) {
    return backend_->meetingIdOf(recordingId);
}

std::expected<EarlyMappingDispatch, APIError> MockRecordingAPI::triggerEarlySpeakerMapping(const std::string& meetingId) {
    backend_->completeMappingAfterDelay(meetingId);
    return EarlyMappingDispatch{"dispatched", std::nullopt};
}

std::expected<MeetingMappingRow, APIError> MockRecordingAPI::fetchMeetingMapping(const std::string& meetingId) {
    return backend_->withState([&](MockBackend::State& state) {
        // Meetings are keyed by recording id, so finding one by its meeting id takes a walk over
        // the map.
        for (const auto& [recordingId, meeting] : state.meetings) {
            if (meeting.meetingId == meetingId) return MeetingMappingRow{meeting.participants, meeting.status};
        }
        // An unknown meeting gives a default row, not an error.
        return MeetingMappingRow{};
    });
}

}  // namespace kavrel
