/*
 * Builds the error values of the backend clients and turns them into text for logs. Each factory
 * sets the kind and only the fields that belong to it; the rest keep their defaults. Equality
 * compares all fields, so two errors of a kind without payload, such as two time-outs, are equal.
 */
#include "KavrelCore/Networking/APIError.hpp"

#include <fmt/format.h>

namespace kavrel {

APIError APIError::network(std::string description) {
    APIError error(Kind::network);
    error.text_ = std::move(description);
    return error;
}

APIError APIError::http(int status, std::optional<std::string> errorCode, std::optional<std::string> message) {
    APIError error(Kind::http);
    error.status_ = status;
    error.errorCode_ = std::move(errorCode);
    error.message_ = std::move(message);
    return error;
}

APIError APIError::decoding(std::string description) {
    APIError error(Kind::decoding);
    error.text_ = std::move(description);
    return error;
}

APIError APIError::timeout() { return APIError(Kind::timeout); }

APIError APIError::unauthenticated() { return APIError(Kind::unauthenticated); }

APIError APIError::cancelled() { return APIError(Kind::cancelled); }

APIError APIError::encoding(std::string description) {
    APIError error(Kind::encoding);
    error.text_ = std::move(description);
    return error;
}

// Only a plain failure keeps the transport's description; for a cancellation or time-out the kind
// says enough and the text is dropped.
APIError APIError::fromTransport(const TransportError& failure) {
    switch (failure.kind) {
    case TransportError::Kind::cancelled: return cancelled();
    case TransportError::Kind::timedOut: return timeout();
    case TransportError::Kind::failed: break;
    }
    return network(failure.description);
}

// Without this check other kinds would give out the default 0 as if it were a status.
std::optional<int> APIError::httpStatus() const {
    if (kind_ != Kind::http) return std::nullopt;
    return status_;
}

std::string toString(const APIError& error) {
    switch (error.kind()) {
    case APIError::Kind::network: return fmt::format("network({})", error.text());
    case APIError::Kind::http:
        // The status can be dereferenced because the kind is `http` in this branch.
        return fmt::format("http(status: {}, errorCode: {}, message: {})", *error.httpStatus(),
                           error.errorCode().value_or("none"), error.message().value_or("none"));
    case APIError::Kind::decoding: return fmt::format("decoding({})", error.text());
    case APIError::Kind::timeout: return "timeout";
    case APIError::Kind::unauthenticated: return "unauthenticated";
    case APIError::Kind::cancelled: return "cancelled";
    case APIError::Kind::encoding: return fmt::format("encoding({})", error.text());
    }
    // Reached only by a value outside the enum; each named kind returns above.
    return "unknown";
}

}  // namespace kavrel
