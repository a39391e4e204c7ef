#pragma once

#include <string>

namespace kavrel {

/// Why no answer arrived.
struct TransportError {
    enum class Kind {
        /// Offline, refused, broken connection, bad certificate, refused address and the like.
        failed,
        /// The request's time-out ran out.
        timedOut,
        /// The calling task was cancelled.
        cancelled,
    };

    Kind kind = Kind::failed;
    /// The stack's own description of the failure.
    std::string description;

    bool operator==(const TransportError&) const = default;
};

}  // namespace kavrel
