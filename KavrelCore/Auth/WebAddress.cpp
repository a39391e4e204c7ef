#include "KavrelCore/Auth/WebAddress.hpp"

#include "KavrelCore/Support/BackendAddress.hpp"

#include <memory>
#include <string>

#include <curl/curl.h>

namespace kavrel {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The browser gets no address without its own scheme: one is never guessed here.
bool hasScheme(const std::string& text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
}

}  // namespace

bool isOpenableWebAddress(std::string_view text) {
    const std::string copy(text);
    return !copy.empty() && hasScheme(copy) && BackendAddress::parse(copy).has_value();
}

}  // namespace kavrel
