#pragma once

#include "KavrelCore/Recording/RecorderState.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

/// The reason of a `recording` report that says a microphone records again after it was reported
/// missing ("NO_MICROPHONE_INPUT"): the warning it raised is over.
inline constexpr std::string_view microphoneBackReason = "microphone_back";

/// A state report of a recorder; the optional fields are filled where they apply.
struct RecorderStateChange {
    RecorderState state = RecorderState::recording;
    std::optional<std::string> reason;
    std::optional<std::string> route;
    std::optional<double> sampleRate;  ///< Hz
    std::optional<bool> inputChanged;
    std::optional<bool> sampleRateChanged;
    std::optional<std::string> inputName;
    std::optional<std::string> friendlyName;  ///< Dutch, for the user
    std::optional<std::string> errorCode;

    bool operator==(const RecorderStateChange&) const = default;
};

}  // namespace kavrel
