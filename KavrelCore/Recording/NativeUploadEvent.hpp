#pragma once

#include "KavrelCore/Recording/NativeUploadEventKind.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel {

/// One progress report of the upload worker; each kind fills the fields it needs.
struct NativeUploadEvent {
    NativeUploadEventKind kind = NativeUploadEventKind::configured;
    std::optional<std::int64_t> sequence;
    std::optional<int> statusCode;  ///< HTTP status
    std::optional<int> attempt;     ///< 1 for the first
    std::optional<std::string> mode;
    std::optional<std::string> message;
    std::optional<std::int64_t> uploadedCount;
    std::optional<std::int64_t> failedCount;
    std::optional<std::int64_t> startSequence;
    std::optional<std::int64_t> count;
    std::optional<double> retryAfterSeconds;

    bool operator==(const NativeUploadEvent&) const = default;
};

}  // namespace kavrel
