#include "KavrelCore/Networking/CurlHTTPClient.hpp"

#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Support/Task.hpp"

#include "KavrelCore/Networking/CurlLibrary.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel {

namespace {

constexpr double defaultTimeoutSeconds = 60;
constexpr int idlePollMilliseconds = 1000;

struct ListDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

std::unexpected<TransportError> failure(TransportError::Kind kind, std::string description) {
    return std::unexpected(TransportError{kind, std::move(description)});
}

// An RFC 9110 token: what a header name or a method may consist of.
bool isToken(std::string_view text) {
    constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || marks.find(c) != std::string_view::npos;
    });
}

// A line break or NUL in a value would let it smuggle further headers into the request.
bool isSafeHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool appendHeader(HeaderList& list, const std::string& line) {
    curl_slist* extended = list.get_deleter().curl->slist_append(list.get(), line.c_str());
    if (extended == nullptr) return false;
    (void)list.release();
    list.reset(extended);
    return true;
}

long timeoutMilliseconds(double seconds) {
    // libcurl reads 0 as "never": a missing or senseless time-out takes the default instead.
    if (!std::isfinite(seconds) || seconds <= 0) seconds = defaultTimeoutSeconds;
    return static_cast<long>(std::clamp(std::ceil(seconds * 1000), 1.0, 1e9));
}

// The answer body so far, bounded so a broken or hostile server cannot fill memory.
struct ReceivedBody {
    Bytes bytes;
    std::size_t limit = HTTPRequest::defaultMaxResponseBytes;
    bool tooLarge = false;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<ReceivedBody*>(target);
    const std::size_t length = size * count;
    if (length > body->limit - body->bytes.size()) {
        body->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    body->bytes.insert(body->bytes.end(), reinterpret_cast<const std::uint8_t*>(data),
                       reinterpret_cast<const std::uint8_t*>(data) + length);
    return length;
}

std::string tooLargeText(std::size_t limit) {
    return "The answer is larger than the " + std::to_string(limit) + " bytes this request accepts.";
}

// The request's headers as libcurl takes them. Header names are case-insensitive on the wire:
// of two entries that differ only in letter case the later one is sent, never both.
std::expected<HeaderList, TransportError> headerList(const CurlLibrary& curl, const HTTPRequest& request) {
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isSafeHeaderValue(value)) {
            return failure(TransportError::Kind::failed, "A request header is not valid.");
        }
        const auto same =
            std::ranges::find_if(fields, [&](const auto& field) { return equalsIgnoringCase(field.first, name); });
        if (same != fields.end()) {
            *same = {name, value};
        } else {
            fields.emplace_back(name, value);
        }
    }
    HeaderList list(nullptr, ListDeleter{&curl});
    bool hasContentType = false;
    bool hasExpect = false;
    bool complete = true;
    for (const auto& [name, value] : fields) {
        // "Name;" is libcurl's way to send a header with an empty value.
        complete = complete && appendHeader(list, std::string(name) + (value.empty() ? ";" : ": " + std::string(value)));
        hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
        hasExpect = hasExpect || equalsIgnoringCase(name, "Expect");
    }
    // Keep libcurl from adding headers of its own: a form media type on bodies, and
    // "Expect: 100-continue" on large ones.
    if (!hasContentType && request.body) complete = complete && appendHeader(list, "Content-Type:");
    if (!hasExpect) complete = complete && appendHeader(list, "Expect:");
    if (!complete) return failure(TransportError::Kind::failed, "Out of memory.");
    return list;
}

void configure(const CurlLibrary& curl, CURL* handle, const HTTPRequest& request, curl_slist* headers,
               char* errorText, ReceivedBody* received) {
    curl.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A reply without an HTTP status line is still an answer (status 0), not a failure.
    curl.easy_setopt(handle, CURLOPT_HTTP09_ALLOWED, 1L);
    curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMilliseconds(request.timeout));
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, received);
    // An announced length beyond the limit fails before the body is read.
    curl.easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(received->limit));
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    // libcurl sends a request again, unasked, when a reused connection dies before the first
    // byte of the answer; the server may have processed it by then. A request that must not
    // arrive twice therefore opens a connection of its own, where a death is reported instead.
    if (!request.isIdempotent()) curl.easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);

    if (request.method == "GET" && !request.body) {
        curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl.easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body && request.method != "HEAD") {
        static const char nothing[] = "";
        // An empty body still goes out, as "Content-Length: 0"; an absent one not at all.
        curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl.easy_setopt(handle, CURLOPT_POSTFIELDS,
                         request.body->empty() ? nothing : reinterpret_cast<const char*>(request.body->data()));
    }
}

// Runs the transfer of `handle` (already added to `multi`) to its end, or until `stop` is
// requested, which wakes the wait at once. Answers the transfer's result.
std::expected<CURLcode, TransportError> transfer(const CurlLibrary& curl, CURLM* multi, CURL* handle, const std::stop_token& stop) {
    {
        std::stop_callback wake(stop, [&curl, multi] { curl.multi_wakeup(multi); });
        int running = 1;
        while (true) {
            if (stop.stop_requested()) return failure(TransportError::Kind::cancelled, "The request was cancelled.");
            CURLMcode code = curl.multi_perform(multi, &running);
            if (code == CURLM_OK && running > 0) {
                code = curl.multi_poll(multi, nullptr, 0, idlePollMilliseconds, nullptr);
            }
            if (code != CURLM_OK) return failure(TransportError::Kind::failed, curl.multi_strerror(code));
            if (running == 0) break;
        }
    }
    CURLcode result = CURLE_OK;
    int remaining = 0;
    while (CURLMsg* message = curl.multi_info_read(multi, &remaining)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
    }
    return result;
}

}  // namespace

// libcurl is opened by the first request (through the pool), not here: an app that makes a
// client and never sends (the mock backend, an updater without a feed) never loads it.
CurlHTTPClient::CurlHTTPClient() : connections_(CurlConnectionPool::create()) {}

CurlHTTPClient::CurlHTTPClient(std::string certificateAuthorityFile) : CurlHTTPClient() {
    certificateAuthorityFile_ = std::move(certificateAuthorityFile);
}

std::expected<HTTPResponse, TransportError> CurlHTTPClient::send(const HTTPRequest& request) {
    const std::stop_token stop = Task::currentStopToken();
    if (stop.stop_requested()) {
        return failure(TransportError::Kind::cancelled, "The request was cancelled.");
    }
    if (!WebURL::isPermitted(request.url)) {
        return failure(TransportError::Kind::failed,
                       "Refused to send: the address must be https (http only on this computer).");
    }
    if (!isToken(request.method)) {
        return failure(TransportError::Kind::failed, "The request method is not valid.");
    }
    const CurlLibrary* curl = CurlLibrary::shared();
    if (curl == nullptr) {
        return failure(TransportError::Kind::failed,
                       "The HTTP stack could not be started: " + CurlLibrary::unavailableReason());
    }
    auto headers = headerList(*curl, request);
    if (!headers) return std::unexpected(headers.error());

    // Handles come from the pool, so the connection of an earlier request is used again.
    const auto handles = connections_->take();
    if (!handles) {
        return failure(TransportError::Kind::failed, "The HTTP stack could not be started.");
    }
    const auto& easy = handles->easy;
    const auto& multi = handles->multi;
    char errorText[CURL_ERROR_SIZE] = {};
    ReceivedBody received{{}, request.maxResponseBytes};
    configure(*curl, easy.get(), request, headers->get(), errorText, &received);
    if (!certificateAuthorityFile_.empty()) {
        curl->easy_setopt(easy.get(), CURLOPT_CAINFO, certificateAuthorityFile_.c_str());
        curl->easy_setopt(easy.get(), CURLOPT_CAPATH, nullptr);
    }
    if (curl->multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
        return failure(TransportError::Kind::failed, "The HTTP stack could not be started.");
    }
    const auto result = transfer(*curl, multi.get(), easy.get(), stop);
    curl->multi_remove_handle(multi.get(), easy.get());
    if (!result) return std::unexpected(result.error());
    if (received.tooLarge || *result == CURLE_FILESIZE_EXCEEDED) {
        return failure(TransportError::Kind::failed, tooLargeText(received.limit));
    }
    if (*result != CURLE_OK) {
        const auto kind =
            *result == CURLE_OPERATION_TIMEDOUT ? TransportError::Kind::timedOut : TransportError::Kind::failed;
        return failure(kind, errorText[0] != '\0' ? errorText : curl->easy_strerror(*result));
    }

    long status = 0;
    curl->easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return HTTPResponse{static_cast<int>(status), std::move(received.bytes)};
}

}  // namespace kavrel
