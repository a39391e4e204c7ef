/*
 * Gives one libcurl URL handle a single owner, from `parse`, which creates and fills it, to the
 * destructor, which frees it. A moved-from object holds null and is fit only for destruction.
 */
#include "KavrelCore/Networking/CurlURL.hpp"

#include <utility>

namespace kavrel {

std::expected<CurlURL, CURLUcode> CurlURL::parse(std::string_view text, unsigned int flags) {
    const CurlLibrary* curl = CurlLibrary::shared();
    if (curl == nullptr) return std::unexpected(CURLUE_OUT_OF_MEMORY);
    CURLU* handle = curl->url();
    if (handle == nullptr) return std::unexpected(CURLUE_OUT_OF_MEMORY);
    // Owns the handle before `url_set` can fail, so the early return below frees it.
    CurlURL url(*curl, handle);
    // A string_view need not end in NUL, which `url_set` relies on.
    const std::string terminated(text);
    const CURLUcode code = curl->url_set(handle, CURLUPART_URL, terminated.c_str(), flags);
    if (code != CURLUE_OK) return std::unexpected(code);
    return url;
}

CurlURL::~CurlURL() {
    if (handle_ != nullptr) curl_->url_cleanup(handle_);
}

CurlURL::CurlURL(CurlURL&& other) noexcept : curl_(other.curl_), handle_(std::exchange(other.handle_, nullptr)) {}

std::optional<std::string> CurlURL::part(CURLUPart which) const {
    char* raw = nullptr;
    if (curl_->url_get(handle_, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::string text(raw);
    // libcurl allocated `raw`, so its own `free` must release it, after the copy.
    curl_->free(raw);
    return text;
}

bool CurlURL::set(CURLUPart which, const char* value) { return curl_->url_set(handle_, which, value, 0) == CURLUE_OK; }

}  // namespace kavrel
