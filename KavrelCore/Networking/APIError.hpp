#pragma once

#include "KavrelCore/Networking/TransportError.hpp"

#include <optional>
#include <string>

namespace kavrel {

/// The one error of the backend clients; each service maps it to its own errors and texts.
class APIError {
public:
    enum class Kind {
        /// No answer arrived; `text()` is the stack's description.
        network,
        /// The backend answered with a status outside 200 to 299.
        http,
        /// An answer arrived but does not decode; `text()` says what failed.
        decoding,
        /// The request ran out of time.
        timeout,
        /// The call needs the user's token and none is available; nothing was sent.
        unauthenticated,
        /// The calling task was cancelled.
        cancelled,
        /// The request body could not be encoded as JSON; `text()` says why. Nothing was sent.
        encoding,
    };

    static APIError network(std::string description);
    static APIError http(int status, std::optional<std::string> errorCode, std::optional<std::string> message);
    static APIError decoding(std::string description);
    static APIError timeout();
    static APIError unauthenticated();
    static APIError cancelled();
    static APIError encoding(std::string description);

    /// A failed transfer: time-out, cancellation, or `network` with the stack's description.
    static APIError fromTransport(const TransportError& failure);

    Kind kind() const { return kind_; }
    /// The status of an `http` error; absent for every other kind.
    std::optional<int> httpStatus() const;
    /// The code of an `http` error (absent when the answer gave none); absent for every other kind.
    const std::optional<std::string>& errorCode() const { return errorCode_; }
    /// The message of an `http` error (absent when there was none); absent for every other kind.
    const std::optional<std::string>& message() const { return message_; }
    /// The text of `network`, `decoding` and `encoding`; empty for every other kind.
    const std::string& text() const { return text_; }

    bool operator==(const APIError&) const = default;

private:
    explicit APIError(Kind kind) : kind_(kind) {}

    Kind kind_;
    int status_ = 0;
    std::optional<std::string> errorCode_;
    std::optional<std::string> message_;
    std::string text_;
};

/// The case and its payload, for log lines and developer messages, e.g.
/// "http(status: 500, errorCode: none, message: boom)". Not meant for the user.
std::string toString(const APIError& error);

}  // namespace kavrel
