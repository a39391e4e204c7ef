#pragma once

#include "KavrelCore/Mocks/MockBackend.hpp"
#include "KavrelCore/Recording/RecordingAPI.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace kavrel {

/// The recording backend of mock mode, over the shared `MockBackend`: registers recordings
/// ("rec_mock_" + counter + "_" + 8 random hexadecimal digits, with a random meeting id and
/// upload secret), lists the chunks the mock storage holds, keeps finalise and diagnostic
/// calls, and simulates the early speaker mapping. Only a registration can fail, and only
/// while `setFailInit` holds an error.
class MockRecordingAPI final : public RecordingAPI {
public:
    explicit MockRecordingAPI(std::shared_ptr<MockBackend> backend);

    /// Every registration fails with this error while it is set; for tests and demonstrations.
    void setFailInit(std::optional<InitRecordingError> error);

    std::expected<InitRecordingResponse, InitRecordingFailure> initRecording(const InitRecordingRequest& request) override;
    /// Missing counts the gaps from 1 up to the highest sequence held; `checked` is always true.
    ChunkReconciliation listRecordingChunks(const std::string& recordingId) override;
    /// Keeps the payload and dates the recording's finalise with the backend's wall clock.
    std::expected<void, APIError> finalizeRecording(const FinalizePayload& payload) override;
    std::expected<void, APIError> diagnosticSync(const std::string& recordingId, const std::string& userId,
                                                 const DiagnosticsPayload& diagnostics) override;
    std::expected<std::optional<std::string>, APIError> resolveMeetingId(const std::string& recordingId) override;
    /// Answers "dispatched" at once; the names arrive after the backend's mapping delay.
    std::expected<EarlyMappingDispatch, APIError> triggerEarlySpeakerMapping(const std::string& meetingId) override;
    std::expected<MeetingMappingRow, APIError> fetchMeetingMapping(const std::string& meetingId) override;

private:
    std::shared_ptr<MockBackend> backend_;
    std::mutex lock_;
    std::optional<InitRecordingError> failInit_;
};

}  // namespace kavrel
