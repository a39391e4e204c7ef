#pragma once

#include "KavrelCore/Networking/HTTPClient.hpp"

namespace kavrel {

/// The live transport, over libcurl: one easy handle per request, so any number of threads may
/// send at once.
///
/// Sends only to `https` addresses, or `http` on this computer. Follows no redirects (a 3xx is
/// returned as the answer), verifies certificates, and keeps no cache (so `bypassCache` needs no
/// action). The request's time-out bounds the whole transfer. Cancelling the calling task aborts
/// a running transfer at once. An answer that is not HTTP comes back with status 0.
class CurlHTTPClient final : public HTTPClient {
public:
    CurlHTTPClient();

    std::expected<HTTPResponse, TransportError> send(const HTTPRequest& request) override;
};

}  // namespace kavrel
