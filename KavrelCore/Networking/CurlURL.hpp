#pragma once

#include "KavrelCore/Networking/CurlLibrary.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

/// One address in libcurl's URL parser, which opens libcurl on first use.
class CurlURL {
public:
    /// `text` parsed with libcurl's `flags`; on failure libcurl's code, and CURLUE_OUT_OF_MEMORY
    /// also when libcurl cannot be opened (no address can be read then).
    static std::expected<CurlURL, CURLUcode> parse(std::string_view text, unsigned int flags = 0);

    ~CurlURL();
    CurlURL(CurlURL&& other) noexcept;
    CurlURL& operator=(CurlURL&&) = delete;
    CurlURL(const CurlURL&) = delete;
    CurlURL& operator=(const CurlURL&) = delete;

    /// The part as libcurl writes it; absent when the address has none.
    std::optional<std::string> part(CURLUPart which) const;
    /// Replaces a part (null removes it); false when libcurl refuses the value.
    bool set(CURLUPart which, const char* value);

private:
    CurlURL(const CurlLibrary& curl, CURLU* handle) : curl_(&curl), handle_(handle) {}

    const CurlLibrary* curl_;
    CURLU* handle_;
};

}  // namespace kavrel
