#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel::test {

/// One request as the test backend received it.
struct RecordedRequest {
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    std::string method;
    /// The path as sent, still percent-encoded.
    std::string path;
    /// The query as sent (without "?"), still percent-encoded; empty when there was none.
    std::string rawQuery;
    /// The query items, names and values decoded, in the order sent.
    Pairs query;
    /// Every header as received, in order.
    Pairs headers;
    std::string body;

    /// The first header of that name (letter case ignored).
    std::optional<std::string> header(std::string_view name) const;
    /// The first query item of that name.
    std::optional<std::string> queryValue(std::string_view name) const;
    /// The names of the query items, in order.
    std::vector<std::string> queryNames() const;
    /// True when the request announced a body (a "Content-Length", even of 0, or chunked
    /// transfer); false when it carried none at all.
    bool hasBody() const;
    /// The body parsed as JSON; throws when it is not JSON.
    nlohmann::json jsonBody() const;
};

}  // namespace kavrel::test
