#pragma once

#include "KavrelCore/Mocks/MockBackend.hpp"
#include "KavrelCore/Recording/RecordingStatusProviding.hpp"

#include <memory>

namespace kavrel {

/// The processing state of mock mode, from the wall-clock time since a recording's last
/// finalise: `recording` before any finalise, `transcribing` for `transcribeWindow` seconds,
/// `generating` for `generateWindow` more, then `delivered` (delivery time and recipient
/// count of its first finalise). Never `failed`, never slow, never fails.
class MockRecordingStatusProvider final : public RecordingStatusProviding {
public:
    MockRecordingStatusProvider(std::shared_ptr<MockBackend> backend, double transcribeWindow, double generateWindow);

    std::expected<std::optional<std::string>, APIError> resolveMeetingId(const std::string& recordingId) override;
    std::expected<std::optional<RecordingStatus>, APIError> fetchStatus(const std::string& meetingId) override;

private:
    std::shared_ptr<MockBackend> backend_;
    const double transcribeWindow_;
    const double generateWindow_;
};

}  // namespace kavrel
