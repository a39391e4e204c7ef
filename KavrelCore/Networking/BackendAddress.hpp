#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kavrel {

/// The backend's base address as the configuration gives it ("SUPABASE_URL"), checked.
///
/// A text without a scheme is taken as https on that host. Only https is accepted, and plain
/// http only on a loopback host (127.0.0.0/8, localhost, ::1) for local test backends: any other
/// http address would send the anonymous key and every user token in the clear.
struct BackendAddress {
    /// The address as libcurl normalises it, without a trailing "/" when it has no path.
    std::string url;
    /// The host part, as it stands in the address (IPv6 in brackets).
    std::string host;

    enum class Problem {
        unparseable,        ///< not a URL
        unsupportedScheme,  ///< a scheme other than http or https
        insecureHttp,       ///< plain http to a host that is not loopback
    };

    static std::expected<BackendAddress, Problem> parse(std::string_view text);

    bool operator==(const BackendAddress&) const = default;
};

std::string_view toString(BackendAddress::Problem problem);

}  // namespace kavrel
