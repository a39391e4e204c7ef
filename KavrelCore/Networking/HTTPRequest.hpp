#pragma once

#include "KavrelCore/Networking/Bytes.hpp"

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

    bool operator==(const HTTPRequest&) const = default;
};

}  // namespace kavrel
