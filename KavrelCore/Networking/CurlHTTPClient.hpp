#pragma once

#include "KavrelCore/Networking/CurlConnectionPool.hpp"
#include "KavrelCore/Networking/HTTPClient.hpp"

#include <memory>
#include <string>

namespace kavrel {

/// The live transport, over libcurl: each request takes a handle of its own from a pool, so any
/// number of threads may send at once, and connections stay open and are used again by later
/// requests (one TLS handshake per connection, not per request).
///
/// Sends only to `https` addresses, or `http` on this computer. Follows no redirects (a 3xx is
/// returned as the answer), verifies certificates, and keeps no cache (so `bypassCache` needs no
/// action). The request's time-out bounds the whole transfer. Cancelling the calling task aborts
/// a running transfer at once. An answer that is not HTTP comes back with status 0.
class CurlHTTPClient final : public HTTPClient {
public:
    CurlHTTPClient();
    /// Trusts the certificates in `certificateAuthorityFile` (PEM) instead of the system's: for
    /// a local server with a certificate of its own.
    explicit CurlHTTPClient(std::string certificateAuthorityFile);

    std::expected<HTTPResponse, TransportError> send(const HTTPRequest& request) override;

private:
    std::shared_ptr<CurlConnectionPool> connections_;
    std::string certificateAuthorityFile_;
};

}  // namespace kavrel
