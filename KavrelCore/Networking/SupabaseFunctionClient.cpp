/*
 * Posts JSON to a named backend function and sorts the outcome into a body or an APIError. postRaw
 * settles the address, headers, token and encoded body first, so a failure in one of these sends
 * nothing. After a 401 the token provider is asked for a refreshed token, and send makes the
 * second and last try. Both tries share functionRequest for building the request and failedAnswer
 * for a bad status. The methods only read the members.
 */
#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"

#include "KavrelCore/Networking/BackendErrorBody.hpp"
#include "KavrelCore/Networking/FailedAnswerText.hpp"
#include "KavrelCore/Networking/WebURL.hpp"

#include <fmt/format.h>

namespace kavrel {

namespace {

APIError unusableFunctionAddress() {
    return APIError::network("Unusable backend address: it must be https (http only on this computer).");
}

// When the flag is false, the request's own field stays absent rather than false; isIdempotent()
// then goes by the method, and POST answers false. The last false in the initializer is
// bypassCache, and maxResponseBytes keeps its default.
HTTPRequest functionRequest(std::string url, const HTTPHeaders& headers, const Bytes& body, double timeout,
                            bool idempotent) {
    HTTPRequest request{std::move(url), "POST", headers, body, timeout, false};
    if (idempotent) request.idempotent = true;
    return request;
}

}  // namespace

SupabaseFunctionClient::SupabaseFunctionClient(BackendConfig config, std::shared_ptr<HTTPClient> http,
                                               std::shared_ptr<AccessTokenProvider> tokenProvider,
                                               std::shared_ptr<CoreLogger> logger)
    : config_(std::move(config)),
      http_(std::move(http)),
      tokenProvider_(std::move(tokenProvider)),
      logger_(std::move(logger)) {}

// Does not apply the https check that postRaw makes. With a base path of "/base/" and the name "x"
// the path becomes "/base/functions/v1/x"; an empty name or ".." is refused by appendingPath and
// gives the empty string.
std::string SupabaseFunctionClient::functionURL(std::string_view name) const {
    return WebURL::appendingPath(config_.supabaseUrl, "functions/v1/" + std::string(name)).value_or("");
}

std::expected<Bytes, APIError> SupabaseFunctionClient::postRaw(std::string_view name, const nlohmann::json& body,
                                                               bool authorized, std::optional<AuthMode> authMode,
                                                               const HTTPHeaders& extraHeaders, double timeout,
                                                               bool idempotent) const {
    // Comes before the token provider is asked, so a refused address costs no token lookup.
    if (!WebURL::isPermitted(config_.supabaseUrl)) return std::unexpected(unusableFunctionAddress());

    HTTPHeaders headers{{"Content-Type", "application/json"}, {"apikey", config_.anonKey}};
    // An explicit mode wins; the flag alone can only give required or anonymous, so optional has
    // to be named by the caller.
    const AuthMode mode = authMode.value_or(authorized ? AuthMode::required : AuthMode::anonymous);
    const std::string anonymousBearer = "Bearer " + config_.anonKey;
    switch (mode) {
    case AuthMode::anonymous:
        headers["Authorization"] = anonymousBearer;
        break;
    case AuthMode::optional: {
        // A missing provider counts as having no token here, while required fails on it.
        const auto token = tokenProvider_ ? tokenProvider_->currentAccessToken() : std::nullopt;
        headers["Authorization"] = token ? "Bearer " + *token : anonymousBearer;
        break;
    }
    case AuthMode::required: {
        if (!tokenProvider_) return std::unexpected(APIError::unauthenticated());
        const auto token = tokenProvider_->currentAccessToken();
        if (!token) return std::unexpected(APIError::unauthenticated());
        headers["Authorization"] = "Bearer " + *token;
        break;
    }
    }
    // Runs after the switch so that assignment replaces a common header of the same name.
    for (const auto& [headerName, value] : extraHeaders) {
        headers[headerName] = value;
    }

    const auto url = WebURL::appendingPath(config_.supabaseUrl, "functions/v1/" + std::string(name));
    if (!url) return std::unexpected(unusableFunctionAddress());
    const auto encoded = CoreJSON::encode(body);
    if (!encoded) return std::unexpected(APIError::encoding(encoded.error()));
    // Kept in a variable because a resend after a 401 posts the same bytes again.
    const Bytes bytes = toBytes(*encoded);

    const auto response = http_->send(functionRequest(*url, headers, bytes, timeout, idempotent));
    if (!response) return std::unexpected(APIError::fromTransport(response.error()));

    // Under optional this also covers a first try that carried the anonymous key. Without a
    // refreshed token the 401 falls through and becomes an http error like other bad statuses.
    if (response->statusCode == 401 && mode != AuthMode::anonymous && tokenProvider_) {
        if (const auto refreshed = tokenProvider_->refreshedAccessToken()) {
            if (logger_) logger_->warn(std::string(name) + ": 401 — token ververst, één herkansing");
            headers["Authorization"] = "Bearer " + *refreshed;
            return send(name, headers, bytes, timeout, idempotent);
        }
    }
    if (response->isSuccess()) return response->body;
    return std::unexpected(failedAnswer(name, *response));
}

// The second try, with the refreshed token already in the headers. It gives a 401 no special
// treatment, so a second refusal ends as an http error and the exchange cannot loop.
std::expected<Bytes, APIError> SupabaseFunctionClient::send(std::string_view name, const HTTPHeaders& headers,
                                                            const Bytes& body, double timeout,
                                                            bool idempotent) const {
    const auto url = WebURL::appendingPath(config_.supabaseUrl, "functions/v1/" + std::string(name));
    if (!url) return std::unexpected(unusableFunctionAddress());
    const auto response = http_->send(functionRequest(*url, headers, body, timeout, idempotent));
    if (!response) return std::unexpected(APIError::fromTransport(response.error()));
    if (response->isSuccess()) return response->body;
    return std::unexpected(failedAnswer(name, *response));
}

// Prefers error_code over code, and message over error. The raw body text stands in only when
// neither message field is present, and the message stays absent if that text is not valid UTF-8.
// The log line leaves the message out.
APIError SupabaseFunctionClient::failedAnswer(std::string_view name, const HTTPResponse& response) const {
    const auto errorBody = BackendErrorBody::read(response.body);
    std::optional<std::string> code;
    std::optional<std::string> message;
    if (errorBody) {
        code = errorBody->error_code ? errorBody->error_code : errorBody->code;
        message = errorBody->message ? errorBody->message : errorBody->error;
    }
    if (!message) message = failedAnswerText(response.body);
    if (logger_) logger_->warn(fmt::format("{} failed: HTTP {} code={}", name, response.statusCode, code.value_or("-")));
    return APIError::http(response.statusCode, std::move(code), std::move(message));
}

}  // namespace kavrel
