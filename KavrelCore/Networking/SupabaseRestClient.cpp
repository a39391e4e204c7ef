/*
 * Turns table, procedure and storage calls into HTTP requests that carry the user's token. The
 * public calls share one path: address builds and checks the URL, headers fetches the token, and
 * perform sends, resends once after a 401 and maps failures to APIError. The address comes first,
 * so a bad one fails before the token provider is asked, and nothing is sent until both steps
 * succeed. The methods only read the members, so calls share no changing state here.
 */
#include "KavrelCore/Networking/SupabaseRestClient.hpp"

#include "KavrelCore/Networking/FailedAnswerText.hpp"
#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace kavrel {

namespace {

// In seconds, and counted for each send: a row call that is resent after a 401 can wait up to 15 +
// 15 = 30 seconds, plus the time the token refresh takes.
constexpr double rowTimeout = 15;
constexpr double uploadTimeout = 30;

APIError unusableRestAddress() {
    return APIError::network("Unusable backend address: it must be https (http only on this computer).");
}

// Copies the pairs because a map's elements have const keys, while address takes a vector of plain
// pairs. The items come out sorted by name, since that is the map's order.
std::vector<std::pair<std::string, std::string>> filterItems(const SupabaseRestClient::Filters& filters) {
    return {filters.begin(), filters.end()};
}

}  // namespace

SupabaseRestClient::SupabaseRestClient(BackendConfig config, std::shared_ptr<HTTPClient> http,
                                       std::shared_ptr<AccessTokenProvider> tokenProvider)
    : config_(std::move(config)), http_(std::move(http)), tokenProvider_(std::move(tokenProvider)) {}

// There is no anonymous fallback: a missing provider and a missing token both end the call.
// Content-Type is JSON even for requests without a body; uploads overwrite it.
std::expected<HTTPHeaders, APIError> SupabaseRestClient::headers() const {
    if (!tokenProvider_) return std::unexpected(APIError::unauthenticated());
    const auto token = tokenProvider_->currentAccessToken();
    if (!token) return std::unexpected(APIError::unauthenticated());
    return HTTPHeaders{{"apikey", config_.anonKey},
                       {"Authorization", "Bearer " + *token},
                       {"Content-Type", "application/json"}};
}

// The permission check, the path and the query each can refuse, and all three give the same
// network error. An empty query list yields an address with no query. The path is split at "/", so
// a slash inside a table or bucket name starts a new segment.
std::expected<std::string, APIError> SupabaseRestClient::address(std::string_view path,
                                                                 const QueryItems& query) const {
    if (!WebURL::isPermitted(config_.supabaseUrl)) return std::unexpected(unusableRestAddress());
    const auto url = WebURL::appendingPath(config_.supabaseUrl, path);
    if (!url) return std::unexpected(unusableRestAddress());
    const auto withItems = WebURL::withQuery(*url, query);
    if (!withItems) return std::unexpected(unusableRestAddress());
    return *withItems;
}

// Takes the request by value so that the resend can swap the token in its own copy and keep the
// URL, method, body and timeout.
std::expected<Bytes, APIError> SupabaseRestClient::perform(HTTPRequest request) const {
    auto response = http_->send(request);
    if (!response) return std::unexpected(APIError::fromTransport(response.error()));
    if (response->statusCode == 401 && tokenProvider_) {
        // Without a refreshed token the first 401 stays in response and is reported below as an
        // http error.
        if (const auto refreshed = tokenProvider_->refreshedAccessToken()) {
            request.headers["Authorization"] = "Bearer " + *refreshed;
            // Replaces the first answer, so the status check below judges the last one received. A
            // second 401 fails there, with no further refresh.
            response = http_->send(request);
            if (!response) return std::unexpected(APIError::fromTransport(response.error()));
        }
    }
    if (!response->isSuccess()) {
        return std::unexpected(APIError::http(response->statusCode, std::nullopt, failedAnswerText(response->body)));
    }
    return std::move(response->body);
}

// Puts the filters after "select" in name order. Columns "id,name" with the filter id = "eq.42"
// and limit 1 give "select=id%2Cname&id=eq.42&limit=1". The limit is written as given, with no
// range check.
std::expected<Bytes, APIError> SupabaseRestClient::select(std::string_view table, std::string_view columns,
                                                          const Filters& filters, std::optional<int> limit) const {
    QueryItems query{{"select", std::string(columns)}};
    query.insert(query.end(), filters.begin(), filters.end());
    if (limit) query.emplace_back("limit", std::to_string(*limit));
    const auto url = address("rest/v1/" + std::string(table), query);
    if (!url) return std::unexpected(url.error());
    auto common = headers();
    if (!common) return std::unexpected(common.error());
    return perform(HTTPRequest{*url, "GET", std::move(*common), std::nullopt, rowTimeout, false});
}

// The values are encoded before anything is sent, so a failed encoding leaves the table untouched.
// As a POST without the idempotent flag, the transport may not repeat it on its own.
std::expected<Bytes, APIError> SupabaseRestClient::insert(std::string_view table,
                                                          const nlohmann::json& values) const {
    const auto url = address("rest/v1/" + std::string(table), {});
    if (!url) return std::unexpected(url.error());
    auto common = headers();
    if (!common) return std::unexpected(common.error());
    // Without this header PostgREST answers a write with no rows, and the caller would get an
    // empty body.
    common->emplace("Prefer", "return=representation");
    const auto body = CoreJSON::encode(values);
    if (!body) return std::unexpected(APIError::encoding(body.error()));
    return perform(HTTPRequest{*url, "POST", std::move(*common), toBytes(*body), rowTimeout, false});
}

// The filters alone decide which rows change. An empty map gives an address without a query, so
// narrowing the update is up to the caller. PATCH counts as not idempotent, so the transport does
// not repeat it on its own.
std::expected<Bytes, APIError> SupabaseRestClient::patch(std::string_view table, const Filters& filters,
                                                         const nlohmann::json& values) const {
    const auto url = address("rest/v1/" + std::string(table), filterItems(filters));
    if (!url) return std::unexpected(url.error());
    auto common = headers();
    if (!common) return std::unexpected(common.error());
    common->emplace("Prefer", "return=representation");
    const auto body = CoreJSON::encode(values);
    if (!body) return std::unexpected(APIError::encoding(body.error()));
    return perform(HTTPRequest{*url, "PATCH", std::move(*common), toBytes(*body), rowTimeout, false});
}

// Drops the answer body and reports only success or failure, so the caller cannot tell how many
// rows went. As with patch, empty filters put no condition in the address.
std::expected<void, APIError> SupabaseRestClient::deleteRows(std::string_view table, const Filters& filters) const {
    const auto url = address("rest/v1/" + std::string(table), filterItems(filters));
    if (!url) return std::unexpected(url.error());
    auto common = headers();
    if (!common) return std::unexpected(common.error());
    const auto answer = perform(HTTPRequest{*url, "DELETE", std::move(*common), std::nullopt, rowTimeout, false});
    if (!answer) return std::unexpected(answer.error());
    return {};
}

// Differs from deleteRows in the Prefer header and in handing the body back, which lets a caller
// see whether a row was removed.
std::expected<Bytes, APIError> SupabaseRestClient::deleteReturningRows(std::string_view table,
                                                                       const Filters& filters) const {
    const auto url = address("rest/v1/" + std::string(table), filterItems(filters));
    if (!url) return std::unexpected(url.error());
    auto common = headers();
    if (!common) return std::unexpected(common.error());
    common->emplace("Prefer", "return=representation");
    return perform(HTTPRequest{*url, "DELETE", std::move(*common), std::nullopt, rowTimeout, false});
}

// Sends the body bytes as they come, without checking that they are JSON.
std::expected<Bytes, APIError> SupabaseRestClient::rpc(std::string_view name, const Bytes& body, bool readOnly) const {
    const auto url = address("rest/v1/rpc/" + std::string(name), {});
    if (!url) return std::unexpected(url.error());
    auto common = headers();
    if (!common) return std::unexpected(common.error());
    HTTPRequest request{*url, "POST", std::move(*common), body, rowTimeout, false};
    // Set only for reads; left absent, the POST method makes the request not idempotent.
    if (readOnly) request.idempotent = true;
    return perform(std::move(request));
}

// Sends the raw bytes under the caller's content type, which replaces the JSON one from headers().
// With bucket "team" and path "logos/a b.png", the returned address ends in
// "storage/v1/object/public/team/logos/a%20b.png".
std::expected<std::string, APIError> SupabaseRestClient::uploadStorageObject(std::string_view bucket,
                                                                             std::string_view path, const Bytes& data,
                                                                             std::string_view contentType) const {
    const std::string objectPath = std::string(bucket) + "/" + std::string(path);
    const auto url = address("storage/v1/object/" + objectPath, {});
    if (!url) return std::unexpected(url.error());
    // Worked out before the upload, so a failure to build it cannot come after the object is
    // already stored.
    const auto publicURL = WebURL::appendingPath(config_.supabaseUrl, "storage/v1/object/public/" + objectPath);
    if (!publicURL) return std::unexpected(unusableRestAddress());
    auto common = headers();
    if (!common) return std::unexpected(common.error());
    (*common)["Content-Type"] = std::string(contentType);
    // Lets Supabase storage overwrite an existing object; without it, uploading to a taken path is
    // refused.
    common->emplace("x-upsert", "true");
    const auto answer = perform(HTTPRequest{*url, "POST", std::move(*common), data, uploadTimeout, false});
    if (!answer) return std::unexpected(answer.error());
    return *publicURL;
}

// Uses the same object path as the upload, not the "public" one that uploadStorageObject returns,
// so callers pass bucket and path rather than that address.
std::expected<void, APIError> SupabaseRestClient::deleteStorageObject(std::string_view bucket,
                                                                      std::string_view path) const {
    const auto url = address("storage/v1/object/" + std::string(bucket) + "/" + std::string(path), {});
    if (!url) return std::unexpected(url.error());
    auto common = headers();
    if (!common) return std::unexpected(common.error());
    const auto answer = perform(HTTPRequest{*url, "DELETE", std::move(*common), std::nullopt, rowTimeout, false});
    if (!answer) return std::unexpected(answer.error());
    return {};
}

}  // namespace kavrel
