#include "KavrelCore/Networking/WebURL.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

namespace kavrel::WebURL {

namespace {

struct URLHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleDeleter>;

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

URLHandle parse(std::string_view url) {
    URLHandle handle(curl_url());
    if (!handle) return nullptr;
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
    return handle;
}

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    CurlText owned(raw);
    return std::string(raw);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool isLoopbackHost(std::string host) {
    if (equalsIgnoringCase(host, "localhost")) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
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
    const auto handle = parse(url);
    if (!handle) return Route::refused;
    const auto scheme = part(handle.get(), CURLUPART_SCHEME);
    const auto host = part(handle.get(), CURLUPART_HOST);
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
        const auto backend = parse(backendURL);
        if (!backend) return false;
        const auto backendHost = part(backend.get(), CURLUPART_HOST);
        return backendHost && isLoopbackHost(*backendHost);
    }
    }
    return false;
}

std::string percentEncoded(std::string_view text) {
    // curl_easy_escape takes an int length, and reads a length of 0 as "up to the first NUL":
    // long texts go in pieces, an empty one never reaches it.
    constexpr std::size_t pieceLimit = 1 << 20;
    std::string encoded;
    for (std::size_t offset = 0; offset < text.size(); offset += pieceLimit) {
        const std::size_t length = std::min(pieceLimit, text.size() - offset);
        CurlText piece(curl_easy_escape(nullptr, text.data() + offset, static_cast<int>(length)));
        if (!piece) throw std::bad_alloc();
        encoded += piece.get();
    }
    return encoded;
}

std::optional<std::string> appendingPath(std::string_view base, std::string_view relative) {
    const auto handle = parse(base);
    if (!handle) return std::nullopt;
    std::string path = part(handle.get(), CURLUPART_PATH).value_or("/");
    while (!path.empty() && path.back() == '/') path.pop_back();
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);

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
    if (curl_url_set(handle.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return part(handle.get(), CURLUPART_URL);
}

std::optional<std::string> withQuery(std::string_view url,
                                     const std::vector<std::pair<std::string, std::string>>& items) {
    const auto handle = parse(url);
    if (!handle) return std::nullopt;
    std::string query;
    for (const auto& [name, value] : items) {
        if (!query.empty()) query += '&';
        query += percentEncoded(name);
        query += '=';
        query += percentEncoded(value);
    }
    if (curl_url_set(handle.get(), CURLUPART_QUERY, query.empty() ? nullptr : query.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    return part(handle.get(), CURLUPART_URL);
}

}  // namespace kavrel::WebURL
