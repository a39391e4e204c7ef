#pragma once

#include <optional>
#include <string>

namespace kavrel {

/// Why "init-recording" failed: the function answered with a bad status (`backend`), or no
/// answer came (`network`).
struct InitRecordingError {
    enum class Kind { backend, network };

    Kind kind = Kind::network;
    int status = 0;  ///< only for backend
    std::optional<std::string> errorCode;
    std::optional<std::string> message;

    static InitRecordingError backend(int status, std::optional<std::string> errorCode,
                                      std::optional<std::string> message) {
        return {Kind::backend, status, std::move(errorCode), std::move(message)};
    }
    static InitRecordingError network() { return {Kind::network, 0, std::nullopt, std::nullopt}; }

    bool operator==(const InitRecordingError&) const = default;
};

}  // namespace kavrel
