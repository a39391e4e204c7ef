#pragma once

#include "KavrelCore/Networking/SupabaseRestClient.hpp"
#include "KavrelCore/Recording/RecordingStatusProviding.hpp"

#include <memory>

namespace kavrel {

/// Reads the processing state from the "meetings" table and the "get_recording_status"
/// procedure. Every failure of the client is passed on; an answer of the wrong shape reads as
/// nothing.
class LiveRecordingStatusProvider final : public RecordingStatusProviding {
public:
    explicit LiveRecordingStatusProvider(std::shared_ptr<const SupabaseRestClient> rest);

    std::expected<std::optional<std::string>, APIError> resolveMeetingId(const std::string& recordingId) override;
    std::expected<std::optional<RecordingStatus>, APIError> fetchStatus(const std::string& meetingId) override;

private:
    std::shared_ptr<const SupabaseRestClient> rest_;
};

}  // namespace kavrel
