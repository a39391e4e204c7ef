#pragma once

#include "KavrelCore/Networking/Bytes.hpp"

namespace kavrel {

/// Whatever answer arrived, whatever its status.
struct HTTPResponse {
    /// The HTTP status; 0 when the answer was not an HTTP answer.
    int statusCode = 0;
    Bytes body;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }

    bool operator==(const HTTPResponse&) const = default;
};

}  // namespace kavrel
