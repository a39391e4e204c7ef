#pragma once

#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Recording/ChunkReconciliation.hpp"
#include "KavrelCore/Recording/DiagnosticsPayload.hpp"
#include "KavrelCore/Recording/EarlyMappingDispatch.hpp"
#include "KavrelCore/Recording/FinalizePayload.hpp"
#include "KavrelCore/Recording/InitRecordingError.hpp"
#include "KavrelCore/Recording/InitRecordingRequest.hpp"
#include "KavrelCore/Recording/InitRecordingResponse.hpp"
#include "KavrelCore/Recording/MeetingMappingRow.hpp"

#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace kavrel {

/// Why `initRecording` failed: a bad status or no connectivity (`InitRecordingError`), or an
/// `APIError` passed on unchanged (`decoding`, `unauthenticated`, `cancelled`).
using InitRecordingFailure = std::variant<InitRecordingError, APIError>;

/// The recording pipeline's calls to the backend, apart from the chunk uploads themselves.
/// Every call blocks (make it from a worker thread); any number may run at once.
class RecordingAPI {
public:
    virtual ~RecordingAPI() = default;

    /// Registers a recording; its id names the recording in every later call.
    virtual std::expected<InitRecordingResponse, InitRecordingFailure> initRecording(
        const InitRecordingRequest& request) = 0;
    /// The server's chunk list; never fails (`checked` false when nothing could be read).
    virtual ChunkReconciliation listRecordingChunks(const std::string& recordingId) = 0;
    virtual std::expected<void, APIError> finalizeRecording(const FinalizePayload& payload) = 0;
    /// Pushes only the diagnostics.
    virtual std::expected<void, APIError> diagnosticSync(const std::string& recordingId, const std::string& userId,
                                                         const DiagnosticsPayload& diagnostics) = 0;
    /// The meeting the backend made for the recording; nothing when there is none yet.
    virtual std::expected<std::optional<std::string>, APIError> resolveMeetingId(const std::string& recordingId) = 0;
    virtual std::expected<EarlyMappingDispatch, APIError> triggerEarlySpeakerMapping(const std::string& meetingId) = 0;
    virtual std::expected<MeetingMappingRow, APIError> fetchMeetingMapping(const std::string& meetingId) = 0;
};

}  // namespace kavrel
