#pragma once

#include "KavrelCore/Recording/RecorderState.hpp"

#include <optional>
#include <string>

namespace kavrel {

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
