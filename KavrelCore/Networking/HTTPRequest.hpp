#pragma once

#include "KavrelCore/Networking/Bytes.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace kavrel {

/// Header name to value; names compare exactly, letter case included.
using HTTPHeaders = std::map<std::string, std::string>;

/// One request as it passes through `HTTPClient`.
struct HTTPRequest {
    std::string url;
    std::string method = "GET";
    HTTPHeaders headers;
    /// Absent sends no body at all; an empty vector sends an empty one.
    std::optional<Bytes> body;
    /// Seconds until the request gives up.
    double timeout = 60;
    /// Never answer from a local cache.
    bool bypassCache = false;
    /// The largest answer body accepted; a longer one fails the request. The default fits
    /// every JSON answer, the update feed and a logo.
    std::size_t maxResponseBytes = defaultMaxResponseBytes;
    /// Whether the request may reach the server twice without harm. Absent: as its method says
    /// (GET, HEAD, PUT, DELETE and OPTIONS may, POST and PATCH may not). The transport never
    /// sends a request that may not on its own again.
    std::optional<bool> idempotent = std::nullopt;

    bool isIdempotent() const {
        if (idempotent) return *idempotent;
        return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS";
    }

    static constexpr std::size_t defaultMaxResponseBytes = 4 * 1024 * 1024;

    bool operator==(const HTTPRequest&) const = default;
};

}  // namespace kavrel
