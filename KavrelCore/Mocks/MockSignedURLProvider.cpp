/*
 * Makes one upload address per requested sequence by string work alone, once the countdown of
 * planned failures is used up.
 */
#include "KavrelCore/Mocks/MockSignedURLProvider.hpp"

#include "KavrelCore/Networking/WebURL.hpp"

#include <limits>

namespace kavrel {

namespace {

constexpr const char* storageHost = "https://mock-storage.kavrey.invalid";

/// Takes one failure from the countdown when there is one left.
bool takeFailure(std::atomic<int>& countdown) {
    int left = countdown.load();
    while (left >= 1) {
        // A failed exchange reloads `left`, so the loop tests the fresh value and two threads
        // cannot take the same failure. A countdown of zero or less stays as it is.
        if (countdown.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

}  // namespace

std::expected<std::vector<SignedUploadURL>, APIError> MockSignedURLProvider::fetchSignedURLs(
    const std::string& recordingId, const std::string&, std::int64_t startSequence, std::int64_t count) {
    if (takeFailure(failuresBeforeSuccess_)) {
        return std::unexpected(APIError::http(failStatus_.load(), std::nullopt, "mock url fetch failure"));
    }
    std::string folder = recordingId;
    for (char& c : folder) {
        if (c == '/' || c == ':') c = '_';
    }
    std::vector<SignedUploadURL> addresses;
    for (std::int64_t offset = 0; offset < count; ++offset) {
        // Compared by subtraction because the sum itself could overflow: starting one below the
        // maximum, offsets 0 and 1 pass and offset 2 ends the loop.
        if (startSequence > std::numeric_limits<std::int64_t>::max() - offset) break;
        const std::int64_t sequence = startSequence + offset;
        const auto url = WebURL::appendingPath(storageHost, "upload/" + folder + "/" + std::to_string(sequence));
        // An address that cannot be formed is left out, so callers must go by each entry's
        // sequence and not its position.
        if (url) addresses.push_back({sequence, *url});
    }
    return addresses;
}

}  // namespace kavrel
