#pragma once

#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"
#include "KavrelCore/Recording/RecordingAPI.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// `RecordingAPI` over the edge-function client and the table client. Holds nothing else.
class LiveRecordingAPI final : public RecordingAPI {
public:
    LiveRecordingAPI(std::shared_ptr<SupabaseFunctionClient> functions, std::shared_ptr<SupabaseRestClient> rest,
                     std::shared_ptr<CoreLogger> logger = nullptr);

    /// Refuses an answer whose recording id fails `RecordingIdCheck` as `decoding`: the id
    /// becomes part of file and storage paths.
    std::expected<InitRecordingResponse, InitRecordingFailure> initRecording(const InitRecordingRequest& request) override;
    /// A 404 marks the list function as missing (`listUnsupported`); an answer that names a
    /// sequence beyond `RecordingLimits::maxChunkSequence` is corrupt and counts as no answer.
    ChunkReconciliation listRecordingChunks(const std::string& recordingId) override;
    std::expected<void, APIError> finalizeRecording(const FinalizePayload& payload) override;
    std::expected<void, APIError> diagnosticSync(const std::string& recordingId, const std::string& userId,
                                                 const DiagnosticsPayload& diagnostics) override;
    std::expected<std::optional<std::string>, APIError> resolveMeetingId(const std::string& recordingId) override;
    std::expected<EarlyMappingDispatch, APIError> triggerEarlySpeakerMapping(const std::string& meetingId) override;
    std::expected<MeetingMappingRow, APIError> fetchMeetingMapping(const std::string& meetingId) override;

    /// A tolerant list of sequence numbers: integers, numbers truncated toward zero, and texts
    /// of an optional sign and digits (blanks around them allowed); anything else is skipped,
    /// as is a number beyond 64 bits. A value that is no array gives the empty list (the answer's
    /// reader refuses an answer whose "uploaded_sequences" is no array before it gets here).
    static std::vector<std::int64_t> sequenceList(const nlohmann::json* value);

private:
    std::shared_ptr<SupabaseFunctionClient> functions_;
    std::shared_ptr<SupabaseRestClient> rest_;
    std::shared_ptr<CoreLogger> logger_;
};

}  // namespace kavrel
