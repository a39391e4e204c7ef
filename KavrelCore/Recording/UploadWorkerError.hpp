#pragma once

#include <string>

namespace kavrel {

/// Why the upload worker refused a recording.
struct UploadWorkerError {
    enum class Code {
        invalidRecordingId,  ///< the id fails `RecordingIdCheck`; the worker is left unconfigured
        storageUnavailable,  ///< the recording's chunk folder is refused or cannot be made
    };

    Code code = Code::invalidRecordingId;
    std::string message;

    bool operator==(const UploadWorkerError&) const = default;
};

}  // namespace kavrel
