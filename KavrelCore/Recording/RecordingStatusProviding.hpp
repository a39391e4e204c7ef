#pragma once

#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Recording/RecordingStatus.hpp"

#include <expected>
#include <optional>
#include <string>

namespace kavrel {

/// How the dashboard activity asks the backend about one recording. Both calls block: make them
/// from a worker thread. Implementations can be used from any thread by overlapping calls.
class RecordingStatusProviding {
public:
    virtual ~RecordingStatusProviding() = default;

    /// The id of the backend's meeting row of the recording; nothing when there is none yet.
    virtual std::expected<std::optional<std::string>, APIError> resolveMeetingId(const std::string& recordingId) = 0;
    /// The meeting's processing state; nothing when the reply holds none.
    virtual std::expected<std::optional<RecordingStatus>, APIError> fetchStatus(const std::string& meetingId) = 0;
};

}  // namespace kavrel
