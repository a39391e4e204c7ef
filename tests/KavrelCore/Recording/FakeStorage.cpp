/*
 * Answers upload traffic from memory, so that a test can steer an uploader and then inspect what
 * it sent. Requests reach `handle` through the backend's fallback; it sorts them by method and
 * path into `batch`, which hands out addresses, or `upload`, which passes the gate, the
 * authorization check and the script before it stores a body. One mutex guards the settings a test
 * changes and the records it reads, so both can be used while requests are running. An upload
 * gives that mutex up while it waits at the gate and while its script runs.
 */
#include "FakeStorage.hpp"

#include <charconv>
#include <condition_variable>

#include <nlohmann/json.hpp>

namespace kavrel::test {

namespace {

// Takes the text as a whole or not at all: "00001" gives 1, while "12x", an empty text and a
// number too large for 64 bits give nothing.
std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decoded(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two hex digits after the sign: "%41" becomes 4 * 16 + 1 = 65, an "A", while a "%4"
        // at the end or a "%zz" stays as written.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// "a/b/c" into its pieces, each percent-decoded.
std::vector<std::string> pieces(std::string_view path) {
    std::vector<std::string> result;
    while (!path.empty()) {
        const auto slash = path.find('/');
        // Empty pieces are dropped, so the leading slash of "/upload/rec/3" does not shift the
        // indexes `handle` relies on. Splitting before decoding keeps a "%2F" inside its piece.
        if (slash != 0) result.push_back(decoded(path.substr(0, slash)));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return result;
}

}  // namespace

std::shared_ptr<FakeStorage> FakeStorage::install(TestBackend& backend, std::string addressBase) {
    auto storage = std::make_shared<FakeStorage>(std::move(addressBase));
    // The handler holds a shared pointer of its own, so the storage lives on even when the test
    // drops the returned one.
    backend.setFallback([storage](const RecordedRequest& request) { return storage->handle(request); });
    return storage;
}

void FakeStorage::setScript(Script script) {
    std::lock_guard guard(lock_);
    script_ = std::move(script);
}

void FakeStorage::requireAuthorization(std::optional<std::string> value) {
    std::lock_guard guard(lock_);
    requiredAuthorization_ = std::move(value);
}

void FakeStorage::forget(const std::string& recording, std::int64_t sequence) {
    std::lock_guard guard(lock_);
    // Both maps lose the chunk together, so a later PUT stores it again instead of getting 409.
    // Its arrivals stay counted, and a script still sees them as earlier ones.
    stored_.erase({recording, sequence});
    bodies_.erase({recording, sequence});
}

void FakeStorage::setBatchAnswer(std::optional<int> status) {
    std::lock_guard guard(lock_);
    batchAnswer_ = status;
}

void FakeStorage::setAddressOverride(std::function<std::optional<std::string>(std::int64_t)> override) {
    std::lock_guard guard(lock_);
    addressOverride_ = std::move(override);
}

void FakeStorage::closeGate() {
    std::lock_guard guard(lock_);
    gateOpen_ = false;
}

void FakeStorage::openGate() {
    {
        std::lock_guard guard(lock_);
        // Changed under the lock that waiting uploads check it with, so none can miss the
        // notification below.
        gateOpen_ = true;
    }
    gateChanged_.notify_all();
}

int FakeStorage::maxConcurrentUploads() const {
    std::lock_guard guard(lock_);
    return maxActive_;
}

int FakeStorage::storedCount(const std::string& recording, std::int64_t sequence) const {
    std::lock_guard guard(lock_);
    const auto it = stored_.find({recording, sequence});
    return it == stored_.end() ? 0 : it->second;
}

std::optional<std::string> FakeStorage::storedBody(const std::string& recording, std::int64_t sequence) const {
    std::lock_guard guard(lock_);
    const auto it = bodies_.find({recording, sequence});
    if (it == bodies_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::int64_t> FakeStorage::storedSequences(const std::string& recording) const {
    std::lock_guard guard(lock_);
    std::vector<std::int64_t> sequences;
    // The map is ordered by recording and then by sequence, which is what makes the result
    // ascending.
    for (const auto& [key, count] : stored_) {
        if (key.first == recording && count > 0) sequences.push_back(key.second);
    }
    return sequences;
}

std::vector<std::pair<std::string, std::int64_t>> FakeStorage::arrivals() const {
    std::lock_guard guard(lock_);
    return arrivals_;
}

int FakeStorage::batchRequests() const {
    std::lock_guard guard(lock_);
    return batchRequests_;
}

CannedResponse FakeStorage::handle(const RecordedRequest& request) {
    const auto parts = pieces(request.path);
    if (request.method == "POST" && request.path == "/functions/v1/generate-upload-urls") return batch(request);
    // PUT /upload/<recording>/<sequence>
    if (request.method == "PUT" && parts.size() == 3 && parts[0] == "upload") {
        if (const auto sequence = number(parts[2])) return upload(parts[1], *sequence, request, false);
    }
    // POST /storage/v1/object/recordings/<recording>/chunks/<00001.aac>
    if (request.method == "POST" && parts.size() == 7 && parts[0] == "storage" && parts[3] == "recordings" &&
        parts[5] == "chunks" && parts[6].ends_with(".aac")) {
        // Cuts the four characters of ".aac", so "00001.aac" leaves "00001", which is sequence 1.
        // A name that is not a number falls through to the 404.
        if (const auto sequence = number(std::string_view(parts[6]).substr(0, parts[6].size() - 4))) {
            return upload(parts[4], *sequence, request, true);
        }
    }
    return CannedResponse::text(404, "unknown " + request.method + " " + request.path);
}

CannedResponse FakeStorage::batch(const RecordedRequest& request) {
    std::lock_guard guard(lock_);
    ++batchRequests_;
    if (batchAnswer_) return CannedResponse::json(*batchAnswer_, R"({"error":"refused"})");
    const auto body = request.jsonBody();
    const auto recording = body.at("recording_id").get<std::string>();
    const auto start = body.at("start_sequence").get<std::int64_t>();
    const auto count = body.at("count").get<std::int64_t>();
    nlohmann::json urls = nlohmann::json::array();
    // Start 5 with count 3 gives 5, 6 and 7; a count of zero gives an empty list.
    for (std::int64_t sequence = start; sequence < start + count; ++sequence) {
        std::string address = addressBase_ + "/upload/" + recording + "/" + std::to_string(sequence);
        // The override runs with the lock held, so it must not call back into this storage: the
        // mutex is not recursive.
        if (addressOverride_) {
            if (auto replaced = addressOverride_(sequence)) address = *replaced;
        }
        urls.push_back({{"sequence", sequence}, {"url", address}});
    }
    return CannedResponse::json(200, nlohmann::json{{"urls", urls}}.dump());
}

CannedResponse FakeStorage::upload(const std::string& recording, std::int64_t sequence, const RecordedRequest& request,
                                   bool overwrite) {
    std::unique_lock guard(lock_);
    const std::pair key{recording, sequence};
    arrivals_.push_back(key);
    // Reads the count before raising it, so a script gets 0 for the first arrival and 1 for the
    // first retry.
    const int earlier = arrivalsPerChunk_[key]++;
    ++active_;
    // The peak is taken before the wait, so a test can read it while uploads are still held at the
    // gate.
    maxActive_ = std::max(maxActive_, active_);
    gateChanged_.wait(guard, [&] { return gateOpen_; });
    --active_;
    // Copied after the wait, so a script set while the gate was closed applies. Running the copy
    // unlocked lets it call the storage's own methods, such as `forget`.
    auto script = script_;
    if (overwrite && requiredAuthorization_ && request.header("Authorization") != requiredAuthorization_) {
        return CannedResponse::json(401, R"({"error":"jwt expired"})");
    }
    guard.unlock();
    if (script) {
        if (const auto status = script(recording, sequence, earlier)) return CannedResponse::json(*status, "{}");
    }
    guard.lock();
    // Check and store share one hold of the lock: of two PUTs racing for a chunk, one stores it
    // and the other gets 409.
    if (!overwrite && stored_[key] > 0) return CannedResponse::json(409, R"({"error":"Duplicate"})");
    ++stored_[key];
    bodies_[key] = request.body;
    return CannedResponse::json(200, R"({"Key":"ok"})");
}

}  // namespace kavrel::test
