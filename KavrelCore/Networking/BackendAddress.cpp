/*
 * Turns configured text into a backend address, or says why it cannot be used. libcurl does the
 * parsing and normalising; the code then accepts https for any host and plain http only for a
 * loopback host. That host check looks at the text alone and resolves no names.
 */
#include "KavrelCore/Networking/BackendAddress.hpp"

#include "KavrelCore/Networking/CurlURL.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

namespace kavrel {

namespace {

// The casts matter: `std::tolower` is undefined for a negative `char`, which a byte above 127 can
// be.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Accepts "localhost", the IPv6 loopback in brackets and every IPv4 address that begins with 127.
bool isLoopbackHost(std::string_view host) {
    if (equalsIgnoringCase(host, "localhost")) {
        return true;
    }
    std::string bare(host);
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
        in6_addr address{};
        // Compares the parsed bytes, so the long spelling of "::1" matches too.
        return inet_pton(AF_INET6, bare.c_str(), &address) == 1 &&
               std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
    }
    in_addr address{};
    if (inet_pton(AF_INET, bare.c_str(), &address) == 1) {
        return (ntohl(address.s_addr) >> 24) == 127;
    }
    return false;
}

}  // namespace

std::expected<BackendAddress, BackendAddress::Problem> BackendAddress::parse(std::string_view text) {
    // The flag makes libcurl assume https when the text names no scheme, so a bare host name is
    // accepted.
    const auto url = CurlURL::parse(text, CURLU_DEFAULT_SCHEME);
    if (!url) {
        return std::unexpected(url.error() == CURLUE_UNSUPPORTED_SCHEME ? Problem::unsupportedScheme
                                                                        : Problem::unparseable);
    }
    const auto scheme = url->part(CURLUPART_SCHEME);
    const auto host = url->part(CURLUPART_HOST);
    auto full = url->part(CURLUPART_URL);
    if (!scheme || !host || host->empty() || !full) {
        return std::unexpected(Problem::unparseable);
    }
    // libcurl can parse other schemes as well, such as ftp, so a successful parse is not enough.
    if (*scheme != "https" && *scheme != "http") {
        return std::unexpected(Problem::unsupportedScheme);
    }
    if (*scheme == "http" && !isLoopbackHost(*host)) {
        return std::unexpected(Problem::insecureHttp);
    }
    // libcurl writes an empty path as "/"; drop it so the address reads as it was configured.
    if (url->part(CURLUPART_PATH) == "/" && full->ends_with('/')) {
        full->pop_back();
    }
    return BackendAddress{std::move(*full), *host};
}

std::string_view toString(BackendAddress::Problem problem) {
    switch (problem) {
    case BackendAddress::Problem::unparseable: return "not a valid address";
    case BackendAddress::Problem::unsupportedScheme: return "not an http or https address";
    case BackendAddress::Problem::insecureHttp: return "plain http is only allowed on a loopback host";
    }
    return "not a valid address";
}

}  // namespace kavrel
