/*
 * Decides which addresses may be contacted and builds new ones from untrusted text pieces. The two
 * permission checks rest on route, which sorts an address by scheme and host without a name
 * lookup. The two builders parse the address, encode each piece with percentEncoded and write the
 * result back through the CurlURL handle, so separators come only from the code or from "/" in a
 * relative path.
 */
#include "KavrelCore/Networking/WebURL.hpp"

#include "KavrelCore/Networking/CurlURL.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace kavrel::WebURL {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // The casts matter: std::tolower is undefined for a negative char, which bytes above 127
        // can be.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool isLoopbackHost(std::string host) {
    if (equalsIgnoringCase(host, "localhost")) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    // An IPv6 host stands in brackets inside a URL, but inet_pton wants it bare, so "[::1]"
    // becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        in6_addr v6{};
        return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

enum class Route { refused, secure, loopback };

// How an address may be reached: over https anywhere, over plain http only on this computer.
Route route(std::string_view url) {
    const auto parsed = CurlURL::parse(url);
    if (!parsed) return Route::refused;
    const auto scheme = parsed->part(CURLUPART_SCHEME);
    const auto host = parsed->part(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return Route::refused;
    if (*scheme == "https") return Route::secure;
    return *scheme == "http" && isLoopbackHost(*host) ? Route::loopback : Route::refused;
}

}  // namespace

bool isPermitted(std::string_view url) { return route(url) != Route::refused; }

bool isPermittedFrom(std::string_view url, std::string_view backendURL) {
    switch (route(url)) {
    case Route::refused:
        return false;
    case Route::secure:
        return true;
    case Route::loopback: {
        // Plain http only when the backend itself is on this computer.
        const auto backend = CurlURL::parse(backendURL);
        if (!backend) return false;
        // Only the backend's host counts here; its scheme and port are not compared.
        const auto backendHost = backend->part(CURLUPART_HOST);
        return backendHost && isLoopbackHost(*backendHost);
    }
    }
    return false;
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". A "%" turns into "%25", which means text
// that is already encoded gets encoded twice.
std::string percentEncoded(std::string_view text) {
    // As libcurl's curl_easy_escape writes it, without loading libcurl for it.
    constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // A negative char would give a negative index into digits below.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xF];
        }
    }
    return encoded;
}

std::optional<std::string> appendingPath(std::string_view base, std::string_view relative) {
    auto handle = CurlURL::parse(base);
    if (!handle) return std::nullopt;
    std::string path = handle->part(CURLUPART_PATH).value_or("/");
    while (!path.empty() && path.back() == '/') path.pop_back();
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);

    // The loop body runs at least once, so an empty relative is refused as an empty segment. A
    // trailing "/" leaves start at the end of the text, where substr gives an empty segment that
    // is refused too.
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view segment =
            relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // The HTTP layer resolves "." and "..", which would let a segment climb out of the prefix.
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        path += '/';
        path += percentEncoded(segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!handle->set(CURLUPART_PATH, path.c_str())) return std::nullopt;
    return handle->part(CURLUPART_URL);
}

std::optional<std::string> withQuery(std::string_view url,
                                     const std::vector<std::pair<std::string, std::string>>& items) {
    auto handle = CurlURL::parse(url);
    if (!handle) return std::nullopt;
    std::string query;
    for (const auto& [name, value] : items) {
        // Works even if the first name is empty, since each item adds at least "=".
        if (!query.empty()) query += '&';
        query += percentEncoded(name);
        query += '=';
        query += percentEncoded(value);
    }
    // A null value makes libcurl remove the query. The item "id" with "in.(a,b)" is stored as
    // "id=in.%28a%2Cb%29".
    if (!handle->set(CURLUPART_QUERY, query.empty() ? nullptr : query.c_str())) return std::nullopt;
    return handle->part(CURLUPART_URL);
}

}  // namespace kavrel::WebURL
