/*
 * Plays the storage server for chunk uploads: it takes a request apart, works out recording and
 * sequence from the address, and passes the body to the shared `MockBackend`. The checks run in a
 * fixed order, from route and general failure switch to path, counted failures and finally
 * recording, and the first one that fails decides the status. One mutex guards the switches; it is
 * released before the backend is called.
 */
#include "KavrelCore/Mocks/MockUploadHTTPClient.hpp"

#include "KavrelCore/Networking/CurlURL.hpp"
#include "KavrelCore/Support/IntegerText.hpp"


#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

namespace {

struct Address {
    std::string host;
    /// The decoded, non-empty segments of the path after its leading "/".
    std::vector<std::string> segments;
    std::string rawPath;
};

// Returns the text unchanged when libcurl cannot decode it. The caller passes non-empty segments
// only, because libcurl takes a length of 0 to mean that it should measure the text itself.
std::string percentDecoded(const CurlLibrary& curl, std::string_view text) {
    int length = 0;
    char* decoded = curl.easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
    if (!decoded) return std::string(text);
    // Built with the reported length, since the decoded bytes may contain a NUL. The buffer
    // belongs to libcurl and goes back through its own `free`.
    std::string result(decoded, static_cast<std::size_t>(length));
    curl.free(decoded);
    return result;
}

std::optional<Address> parseAddress(const std::string& url) {
    const auto handle = CurlURL::parse(url);
    if (!handle) return std::nullopt;
    const CurlLibrary& curl = *CurlLibrary::shared();  // parsed, so it is open
    Address address;
    address.host = handle->part(CURLUPART_HOST).value_or("");
    address.rawPath = handle->part(CURLUPART_PATH).value_or("/");
    std::size_t start = 0;
    // Splits before decoding, so an encoded slash (%2F) stays inside its segment. Empty pieces are
    // skipped: "/a//b%20c" gives "a" and "b c".
    while (start <= address.rawPath.size()) {
        const std::size_t slash = address.rawPath.find('/', start);
        const std::size_t end = slash == std::string::npos ? address.rawPath.size() : slash;
        if (end > start) address.segments.push_back(percentDecoded(curl, address.rawPath.substr(start, end - start)));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return address;
}

// Removes ".aac" wherever it stands, not only at the end: "7.aac.aac" becomes "7".
std::string withoutAACSuffixes(std::string text) {
    constexpr std::string_view suffix = ".aac";
    for (std::size_t at = text.find(suffix); at != std::string::npos; at = text.find(suffix, at)) {
        text.erase(at, suffix.size());
    }
    return text;
}

HTTPResponse answer(int status) { return HTTPResponse{status, {}}; }

}  // namespace

MockUploadHTTPClient::MockUploadHTTPClient(std::shared_ptr<MockBackend> backend) : backend_(std::move(backend)) {}

std::expected<HTTPResponse, TransportError> MockUploadHTTPClient::send(const HTTPRequest& request) {
    constexpr std::string_view storagePath = "/storage/v1/object/";
    const auto address = parseAddress(request.url);
    if (!address) return answer(404);
    // Also decides where the recording key stands further on, whatever the host is.
    const bool storageRoute = address->rawPath.find(storagePath) != std::string::npos;
    if (address->host.find("mock-storage") == std::string::npos && !storageRoute) return answer(404);

    {
        std::lock_guard guard(lock_);
        if (alwaysFail_) return answer(500);
    }

    // The leading "/" counts as the first component of the path.
    const auto& segments = address->segments;
    // True only for a path without segments; `back()` below needs at least one.
    if (segments.size() + 1 < 2) return answer(400);
    const auto sequence = parseInteger(withoutAACSuffixes(segments.back()));
    if (!sequence) return answer(400);
    // Storage paths end in the recording's folder, "chunks" and the file; signed mock
    // addresses in the recording and the sequence.
    const std::size_t keyDistance = storageRoute ? 3 : 2;
    if (segments.size() < keyDistance) return answer(400);
    // For "/storage/v1/object/audio/rec-1/chunks/7.aac" there are seven segments, and 7 - 3 = 4 is
    // the index of "rec-1". For a signed "/rec-1/7" it is 2 - 2 = 0.
    const std::string recordingKey = segments[segments.size() - keyDistance];

    bool conflict = false;
    {
        std::lock_guard guard(lock_);
        // With a count of 2, two uploads of this sequence answer 500 and the third goes on.
        // Requests refused above with 400 do not use up the count.
        if (auto failures = failuresPerSequence_.find(*sequence);
            failures != failuresPerSequence_.end() && failures->second > 0) {
            --failures->second;
            return answer(500);
        }
        conflict = conflictSequences_.contains(*sequence);
    }

    // Gives the reference below something to bind to; an upload without a body is passed on as an
    // empty chunk.
    static const Bytes noBody;
    const Bytes& bytes = request.body ? *request.body : noBody;
    const auto recorded = backend_->recordChunk(recordingKey, *sequence, bytes);
    if (!recorded) return answer(recorded.error() == MockBackend::ChunkRefusal::unusableKey ? 400 : 500);
    // The chunk has been kept by now, so a conflict changes only the status.
    return answer(conflict ? 409 : 200);
}

// Replaces what is left of an earlier count; 0 switches the failures off.
void MockUploadHTTPClient::setFailuresPerSequence(std::int64_t sequence, int count) {
    std::lock_guard guard(lock_);
    failuresPerSequence_[sequence] = count;
}

void MockUploadHTTPClient::setAlwaysFail(bool alwaysFail) {
    std::lock_guard guard(lock_);
    alwaysFail_ = alwaysFail;
}

void MockUploadHTTPClient::setConflictSequences(std::set<std::int64_t> sequences) {
    std::lock_guard guard(lock_);
    conflictSequences_ = std::move(sequences);
}

}  // namespace kavrel
