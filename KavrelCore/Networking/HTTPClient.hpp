#pragma once

#include "KavrelCore/Networking/HTTPRequest.hpp"
#include "KavrelCore/Networking/HTTPResponse.hpp"
#include "KavrelCore/Networking/TransportError.hpp"

#include <expected>

namespace kavrel {

/// The transport seam between the services and the network.
///
/// `send` blocks until the whole answer is in and returns it whatever its status (4xx and 5xx
/// are answers, not failures). It fails only when no answer arrived, or when the answer body
/// is longer than the request's `maxResponseBytes`. It never retries a request that is not
/// idempotent (`HTTPRequest::isIdempotent`): such a request reaches the server at most once,
/// and a connection lost under it is a failure. It logs nothing and adds no header of its own. It honours the calling task's cancellation
/// (`Task::currentStopToken()`). Safe to call from any number of threads at once.
class HTTPClient {
public:
    virtual ~HTTPClient() = default;
    virtual std::expected<HTTPResponse, TransportError> send(const HTTPRequest& request) = 0;
};

}  // namespace kavrel
