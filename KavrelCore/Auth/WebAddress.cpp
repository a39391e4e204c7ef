#include "KavrelCore/Auth/WebAddress.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include <curl/curl.h>

namespace kavrel {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

bool isOpenableWebAddress(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) {
        return false;
    }
    const std::string copy(text);
    // Without CURLU_DEFAULT_SCHEME a text without a scheme is refused, as are spaces.
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    CurlText scheme;
    CurlText host;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK || !host.text || !*host.text) {
        return false;
    }
    const std::string schemeName = lowercased(scheme.text);
    if (schemeName == "https") {
        return true;
    }
    return schemeName == "http" && isLoopbackHost(lowercased(host.text));
}

}  // namespace kavrel
