#pragma once

#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Networking/AccessTokenProvider.hpp"
#include "KavrelCore/Networking/BackendConfig.hpp"
#include "KavrelCore/Networking/HTTPClient.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavrel {

/// The client of the backend's edge functions: POST with a JSON body to "functions/v1/<name>".
///
/// It decides the address, the common headers, which bearer token a call carries, the single
/// resend after a 401 with a refreshed token, the warning lines, and turns every failure into
/// `APIError`. Calls block; make them from a worker thread. No mutable state: any number of
/// calls may run at once.
class SupabaseFunctionClient {
public:
    /// Which bearer token a call carries in "Authorization".
    enum class AuthMode {
        /// The user's token; fails with `unauthenticated` (nothing sent) when there is none.
        required,
        /// The user's token when there is one, else the anonymous key.
        optional,
        /// Always the anonymous key; the token provider is never asked.
        anonymous,
    };

    SupabaseFunctionClient(BackendConfig config, std::shared_ptr<HTTPClient> http,
                           std::shared_ptr<AccessTokenProvider> tokenProvider, std::shared_ptr<CoreLogger> logger);

    const BackendConfig& config() const { return config_; }

    /// The base address, "/", then "functions/v1/" and the name. Empty when the base address
    /// cannot carry a path.
    std::string functionURL(std::string_view name) const;

    /// Calls the function and returns the body of a 2xx answer (possibly empty).
    ///
    /// Without `authMode`, `authorized` picks `required` (set) or `anonymous` (not set); with a
    /// mode, `authorized` is not looked at. `extraHeaders` are applied last and win (names
    /// compare exactly). `timeout` is in seconds. `idempotent` says that the function may run
    /// twice for one call without harm (it only reads); otherwise the request reaches the
    /// backend at most once.
    std::expected<Bytes, APIError> postRaw(std::string_view name, const nlohmann::json& body, bool authorized,
                                           std::optional<AuthMode> authMode, const HTTPHeaders& extraHeaders,
                                           double timeout, bool idempotent = false) const;

    /// `postRaw`, then the answer decoded as `Response` (through its `from_json`); an answer that
    /// does not decode fails with `decoding` "<name>: <reason>".
    template <typename Response>
    std::expected<Response, APIError> post(std::string_view name, const nlohmann::json& body, bool authorized,
                                           std::optional<AuthMode> authMode, const HTTPHeaders& extraHeaders,
                                           double timeout, bool idempotent = false) const {
        auto raw = postRaw(name, body, authorized, authMode, extraHeaders, timeout, idempotent);
        if (!raw) return std::unexpected(raw.error());
        const auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()));
        if (!json) return std::unexpected(APIError::decoding(std::string(name) + ": " + json.error()));
        try {
            return json->template get<Response>();
        } catch (const std::exception& error) {
            return std::unexpected(APIError::decoding(std::string(name) + ": " + error.what()));
        }
    }

private:
    std::expected<Bytes, APIError> send(std::string_view name, const HTTPHeaders& headers, const Bytes& body,
                                        double timeout, bool idempotent) const;
    APIError failedAnswer(std::string_view name, const HTTPResponse& response) const;

    BackendConfig config_;
    std::shared_ptr<HTTPClient> http_;
    std::shared_ptr<AccessTokenProvider> tokenProvider_;
    std::shared_ptr<CoreLogger> logger_;
};

}  // namespace kavrel
