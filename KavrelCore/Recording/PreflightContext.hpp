#pragma once

#include "KavrelCore/Auth/AuthUser.hpp"
#include "KavrelCore/Recording/SystemAudioMode.hpp"

#include <optional>
#include <string>

namespace kavrel {

/// What a start request carries; the coordinator keeps it as the context of the running
/// recording.
struct PreflightContext {
    AuthUser user;
    std::string userName;
    std::optional<std::string> organizationId;
    std::optional<std::string> meetingName;
    std::string microphoneDeviceId;
    SystemAudioMode systemAudioMode = SystemAudioMode::off;
    std::optional<std::string> systemAudioTargetId;
    std::optional<std::string> outputDeviceId;
    /// Language code of the report.
    std::string outputLanguage = "nl";

    bool operator==(const PreflightContext&) const = default;
};

}  // namespace kavrel
