/*
 * Fetches a batch of upload addresses for one recording: it builds the function's address from the
 * configured backend, posts the wanted range with the recording's secret in a header, and decodes
 * the "urls" array. Each failing stage returns its own `APIError`, and the stages run strictly in
 * order, so nothing is sent when the address or body cannot be built.
 */
#include "KavrelCore/Recording/LiveSignedURLProvider.hpp"

#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Recording/WireJSON.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

namespace {

constexpr const char* functionName = "generate-upload-urls";
constexpr double fetchTimeout = 20;

APIError decodingError(const std::string& reason) { return APIError::decoding(std::string(functionName) + ": " + reason); }

}  // namespace

LiveSignedURLProvider::LiveSignedURLProvider(AppConfig config, std::shared_ptr<HTTPClient> http)
    : config_(std::move(config)), http_(std::move(http)) {}

std::expected<std::vector<SignedUploadURL>, APIError> LiveSignedURLProvider::fetchSignedURLs(
    const std::string& recordingId, const std::string& recordingSecret, std::int64_t startSequence,
    std::int64_t count) {
    const auto url = WebURL::appendingPath(config_.supabaseUrl(), std::string("functions/v1/") + functionName);
    // A misconfigured backend address is reported as a network error, though no request was made.
    if (!url) return std::unexpected(APIError::network("invalid backend address"));
    const auto body = CoreJSON::encode(
        nlohmann::json{{"recording_id", recordingId}, {"start_sequence", startSequence}, {"count", count}});
    if (!body) return std::unexpected(APIError::encoding(body.error()));

    HTTPRequest request;
    request.url = *url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"x-recording-secret", recordingSecret}};
    request.body = toBytes(*body);
    request.timeout = fetchTimeout;
    request.idempotent = true;  // a second batch of addresses does no harm
    const auto response = http_->send(request);
    if (!response) return std::unexpected(APIError::fromTransport(response.error()));
    if (!response->isSuccess()) return std::unexpected(APIError::http(response->statusCode, std::nullopt, std::nullopt));

    const auto json = CoreJSON::parse(toString(response->body));
    if (!json) return std::unexpected(decodingError(json.error()));
    std::vector<SignedUploadURL> addresses;
    // The reading helpers report a missing key or a wrong type by throwing. The catch turns this
    // into one decoding error, so a single malformed entry fails the whole batch and the addresses
    // read before it are dropped.
    try {
        const auto& entries = WireJSON::required(*json, "urls");
        if (!entries.is_array()) throw CoreJSON::DecodingError("expected an array for key \"urls\"");
        for (const auto& entry : entries) {
            const auto sequence = WireJSON::integer(entry, "sequence");
            auto address = WireJSON::text(entry, "url");
            // An address that is not permitted is skipped without an error. The result can
            // therefore hold fewer entries than `count`, or none, and callers should match by
            // `sequence`, not by position.
            if (WebURL::isPermittedFrom(address, config_.supabaseUrl())) {
                addresses.push_back({sequence, std::move(address)});
            }
        }
    } catch (const std::exception& error) {
        return std::unexpected(decodingError(error.what()));
    }
    return addresses;
}

}  // namespace kavrel
