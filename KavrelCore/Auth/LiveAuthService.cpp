/*
 * Turns account actions into backend requests and sorts the answers into sessions, outcomes and
 * errors. Password sign-in, sign-up, metadata, refresh and sign-out fill a Call and go through
 * send; all but sign-out then judge the status code themselves. Browser sign-in and link
 * confirmation use the functions client instead. prepareOAuth has to come before
 * exchangeOAuthCode, which needs the verifier it returned, and the caller must keep that verifier
 * in between. No method stores a token: they come in as arguments and go out in results.
 */
#include "KavrelCore/Auth/LiveAuthService.hpp"

#include "KavrelCore/Auth/AccountLinkConfirmAnswer.hpp"
#include "KavrelCore/Auth/OAuthExchangeAnswer.hpp"
#include "KavrelCore/Auth/PKCE.hpp"
#include "KavrelCore/Auth/TokenAnswer.hpp"
#include "KavrelCore/Networking/FailedAnswerText.hpp"
#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

constexpr double signInTimeout = 20;
constexpr double metadataTimeout = 15;
constexpr double signOutTimeout = 10;
constexpr double prepareTimeout = 20;
constexpr double exchangeTimeout = 25;
constexpr double confirmTimeout = 20;

// Views the body's bytes without copying them, so the result is valid only while body lives
// unchanged.
std::string_view textOf(const Bytes& body) {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

AuthFailure authFailure(AuthError::Kind kind) { return AuthFailure(AuthError(kind)); }

// Changes only A to Z and leaves other bytes alone, so UTF-8 text stays intact and the locale
// plays no part.
std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

// A sign-up answer without a session whose user has no identities: the address has an account.
bool answerShowsExistingAccount(std::string_view body) {
    const auto parsed = CoreJSON::parse(body);
    if (!parsed || !parsed->is_object()) {
        return false;
    }
    const auto user = parsed->find("user");
    // The user can sit under "user" or be the answer itself, so without such an object the search
    // uses the top level.
    const nlohmann::json& holder = user != parsed->end() && user->is_object() ? *user : *parsed;
    const auto identities = holder.find("identities");
    // Only a list that is present and empty counts; a missing "identities" proves nothing and
    // gives false.
    return identities != holder.end() && identities->is_array() && identities->empty();
}

// A refused password sign-in whose code or message says the address is not confirmed yet
// ("email_not_confirmed", "Email not confirmed").
bool answerShowsUnconfirmedAddress(std::string_view body) {
    const auto parsed = CoreJSON::parse(body);
    if (!parsed || !parsed->is_object()) return false;
    // The hint can stand in any of these members, so each text is tried and one match is enough.
    for (const char* key : {"error_code", "error", "error_description", "msg", "message"}) {
        const auto member = parsed->find(key);
        if (member == parsed->end() || !member->is_string()) continue;
        // Lowercasing lets "Email not confirmed" match the phrase "not confirmed".
        const std::string text = asciiLowercased(member->get<std::string>());
        for (std::string_view phrase : {"email_not_confirmed", "not confirmed", "not verified", "unverified"}) {
            if (text.find(phrase) != std::string::npos) return true;
        }
    }
    return false;
}

// A body that gives no session becomes a decoding failure. signIn and refresh pass that on, while
// signUp takes it to mean that no session came and reads the body another way.
std::expected<AuthSession, AuthFailure> sessionFrom(const HTTPResponse& response) {
    auto session = sessionFromTokenAnswer(textOf(response.body), std::chrono::system_clock::now());
    if (!session) {
        return std::unexpected(AuthFailure(APIError::decoding(session.error())));
    }
    return std::move(*session);
}

}  // namespace

/// One request to an authentication endpoint.
struct LiveAuthService::Call {
    // The methods below fill a Call by position, so moving or inserting a member changes what
    // their values mean.
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    std::optional<std::string> bearer;
    std::optional<nlohmann::json> body;
    double timeout = signInTimeout;
};

LiveAuthService::LiveAuthService(AppConfig config, std::shared_ptr<HTTPClient> http,
                                 std::shared_ptr<SupabaseFunctionClient> functions, std::shared_ptr<CoreLogger> logger)
    : config_(std::move(config)), http_(std::move(http)), functions_(std::move(functions)), logger_(std::move(logger)) {}

// Builds and sends one request. A response comes back whatever its status, so callers must check
// it; the error side means there is no answer to read, because the address was invalid, the body
// could not be encoded or the client failed.
std::expected<HTTPResponse, AuthFailure> LiveAuthService::send(const Call& call) const {
    std::optional<std::string> url = WebURL::appendingPath(config_.supabaseUrl(), call.path);
    if (url && !call.query.empty()) {
        url = WebURL::withQuery(*url, call.query);
    }
    if (!url) {
        return std::unexpected(AuthFailure(AuthError::unknown("invalid backend address")));
    }
    HTTPRequest request;
    request.url = std::move(*url);
    request.method = call.method;
    request.headers["apikey"] = config_.anonKey();
    if (call.bearer) {
        request.headers["Authorization"] = "Bearer " + *call.bearer;
    }
    if (call.body) {
        auto encoded = CoreJSON::encode(*call.body);
        if (!encoded) {
            return std::unexpected(AuthFailure(APIError::encoding(encoded.error())));
        }
        request.headers["Content-Type"] = "application/json";
        request.body = toBytes(*encoded);
    }
    request.timeout = call.timeout;
    request.bypassCache = false;
    auto response = http_->send(request);
    if (!response) {
        // The client's own error is not passed on; callers see only the network kind.
        return std::unexpected(authFailure(AuthError::Kind::network));
    }
    return std::move(*response);
}

std::expected<AuthSession, AuthFailure> LiveAuthService::signIn(const std::string& email, const std::string& password) {
    const auto response = send(Call{"POST", "auth/v1/token", {{"grant_type", "password"}}, std::nullopt,
                                    nlohmann::json{{"email", email}, {"password", password}}, signInTimeout});
    if (!response) {
        return std::unexpected(response.error());
    }
    if (response->isSuccess()) {
        return sessionFrom(*response);
    }
    switch (response->statusCode) {
    case 400:
        // A body that cannot be read, or that names no unconfirmed address, falls back to
        // invalidCredentials.
        return std::unexpected(authFailure(answerShowsUnconfirmedAddress(textOf(response->body))
                                               ? AuthError::Kind::emailNotVerified
                                               : AuthError::Kind::invalidCredentials));
    case 429: return std::unexpected(authFailure(AuthError::Kind::rateLimited));
    default: return std::unexpected(AuthFailure(AuthError::unknown("HTTP " + std::to_string(response->statusCode))));
    }
}

std::expected<SignUpOutcome, AuthFailure> LiveAuthService::signUp(const std::string& email,
                                                                  const std::string& password,
                                                                  const std::string& fullName) {
    const nlohmann::json body{{"email", email},
                              {"password", password},
                              {"data", {{"full_name", fullName}, {"signup_source", "macos_email"}}}};
    const auto response = send(Call{"POST", "auth/v1/signup", {}, std::nullopt, body, signInTimeout});
    if (!response) {
        return std::unexpected(response.error());
    }
    if (response->isSuccess()) {
        // A successful status has three readings, and their order counts. A session with an access
        // token signs the user in; failing that, an empty identities list means the address is
        // taken; anything else counts as a sent verification email. So {"user": {"identities":
        // []}} gives emailTaken.
        if (auto session = sessionFrom(*response); session && !session->accessToken.empty()) {
            return SignUpOutcome{SignUpOutcome::Session{std::move(*session)}};
        }
        if (answerShowsExistingAccount(textOf(response->body))) {
            return std::unexpected(authFailure(AuthError::Kind::emailTaken));
        }
        return SignUpOutcome{SignUpOutcome::VerificationEmailSent{email}};
    }
    if (response->statusCode == 429) {
        return std::unexpected(authFailure(AuthError::Kind::rateLimited));
    }
    const std::string_view raw = textOf(response->body);
    // Invalid UTF-8 is replaced by an empty text, so no phrase matches and the failure ends as
    // unknown with its status.
    const std::string text = isValidUTF8(raw) ? asciiLowercased(raw) : std::string();
    // Tested before "password", because a message can hold both: "already registered, reset your
    // password" must give emailTaken, not weakPassword.
    if (text.find("already registered") != std::string::npos || text.find("already exists") != std::string::npos ||
        text.find("user_already_exists") != std::string::npos) {
        return std::unexpected(authFailure(AuthError::Kind::emailTaken));
    }
    if (text.find("password") != std::string::npos) {
        return std::unexpected(authFailure(AuthError::Kind::weakPassword));
    }
    return std::unexpected(AuthFailure(AuthError::unknown("signup HTTP " + std::to_string(response->statusCode))));
}

std::expected<void, AuthFailure> LiveAuthService::updateUserMetadata(const std::map<std::string, std::string>& metadata,
                                                                     const std::string& accessToken) {
    // The account is the one the bearer token belongs to. The answer's body is not read, as the
    // status alone decides.
    const auto response =
        send(Call{"PUT", "auth/v1/user", {}, accessToken, nlohmann::json{{"data", metadata}}, metadataTimeout});
    if (!response) {
        return std::unexpected(response.error());
    }
    if (!response->isSuccess()) {
        return std::unexpected(
            AuthFailure(AuthError::unknown("updateUser HTTP " + std::to_string(response->statusCode))));
    }
    return {};
}

std::expected<AuthSession, AuthFailure> LiveAuthService::refresh(const std::string& refreshToken) {
    const auto response = send(Call{"POST", "auth/v1/token", {{"grant_type", "refresh_token"}}, std::nullopt,
                                    nlohmann::json{{"refresh_token", refreshToken}}, signInTimeout});
    if (!response) {
        return std::unexpected(response.error());
    }
    if (response->isSuccess()) {
        return sessionFrom(*response);
    }
    // Only a 400 gives refreshRejected, the kind that says the session is over. A 503, and a 401
    // as well, is reported as network.
    switch (response->statusCode) {
    case 400: return std::unexpected(authFailure(AuthError::Kind::refreshRejected));
    case 429: return std::unexpected(authFailure(AuthError::Kind::rateLimited));
    default: return std::unexpected(authFailure(AuthError::Kind::network));  // passing: the session stays
    }
}

// The result is dropped because the interface promises that signing out never fails; the call
// still blocks until send returns. With the scope "local", Supabase ends this session and leaves
// the user's other sessions alone.
void LiveAuthService::signOut(const std::string& accessToken) {
    (void)send(Call{"POST", "auth/v1/logout", {{"scope", "local"}}, accessToken, std::nullopt, signOutTimeout});
}

std::expected<PreparedOAuthFlow, AuthError> LiveAuthService::prepareOAuth(OAuthProvider provider,
                                                                          const std::optional<std::string>& inviteToken) {
    // Only the challenge derived from the verifier is sent now. The verifier itself travels in the
    // returned flow and is shown at the exchange, which proves that both steps come from the same
    // client.
    auto verifier = PKCE::codeVerifier();
    if (!verifier) {
        return std::unexpected(AuthError::prepareFailed(verifier.error()));
    }
    nlohmann::json body{{"provider", rawValue(provider)},
                        {"client_type", config_.oauthClientType()},
                        {"code_challenge", PKCE::codeChallenge(*verifier)}};
    // Without an invite the key is left out, not sent as null.
    if (inviteToken) {
        body["invite_token"] = *inviteToken;
    }
    const auto answer = functions_->postRaw("oauth-prepare", body, false, std::nullopt, {}, prepareTimeout);
    if (!answer) {
        return std::unexpected(AuthError::prepareFailed(toString(answer.error())));
    }
    const auto parsed = CoreJSON::parse(textOf(*answer));
    // The order matters: on a const JSON object, operator[] with a missing key is undefined
    // behaviour, so contains has to come first.
    if (!parsed || !parsed->is_object() || !parsed->contains("authorize_url") ||
        !(*parsed)["authorize_url"].is_string()) {
        // parsed.error() may be read only when parsing failed, so that case is asked first.
        const std::string reason = !parsed                 ? parsed.error()
                                   : !parsed->is_object() ? std::string("the answer is no JSON object")
                                                          : std::string("authorize_url: missing or not a text");
        return std::unexpected(AuthError::prepareFailed(toString(APIError::decoding("oauth-prepare: " + reason))));
    }
    std::string authorizeURL = (*parsed)["authorize_url"].get<std::string>();
    // The address comes from the answer and is meant to be opened, so it is checked against the
    // backend's address before it is handed on.
    if (!WebURL::isPermittedFrom(authorizeURL, config_.supabaseUrl())) {
        return std::unexpected(AuthError::prepareFailed("invalid authorize_url"));
    }
    return PreparedOAuthFlow{provider, std::move(authorizeURL), std::move(*verifier)};
}

std::expected<OAuthOutcome, AuthError> LiveAuthService::exchangeOAuthCode(const std::string& code,
                                                                          const std::string& codeVerifier) {
    const nlohmann::json body{{"code", code}, {"code_verifier", codeVerifier}};
    const auto answer = functions_->postRaw("oauth-mobile-exchange", body, false, std::nullopt, {}, exchangeTimeout);
    if (answer) {
        return parseOutcome(textOf(*answer));
    }
    const APIError& error = answer.error();
    // An http error is a refusal by the backend, so its code and message become an outcome; other
    // kinds fail as exchangeFailed.
    if (error.kind() == APIError::Kind::http) {
        return OAuthOutcome{OAuthOutcome::Error{oauthErrorCodeFromRaw(error.errorCode()), error.message(), std::nullopt}};
    }
    return std::unexpected(AuthError::exchangeFailed(toString(error)));
}

std::expected<AccountLinkConfirmResult, APIError> LiveAuthService::confirmAccountLink(
    const std::string& linkToken, const std::optional<std::string>& accessToken) {
    using Result = AccountLinkConfirmResult;
    const nlohmann::json body{{"link_token", linkToken}};
    // With a proof token the call goes out as not authorised, so the anonymous bearer is
    // replaced by the proof and no refresh of the signed-in session is tried after a 401.
    const auto answer =
        accessToken ? functions_->postRaw("confirm-account-link", body, false, std::nullopt,
                                          {{"Authorization", "Bearer " + *accessToken}}, confirmTimeout)
                    : functions_->postRaw("confirm-account-link", body, true, std::nullopt, {}, confirmTimeout);
    if (answer) {
        return parseAccountLinkConfirmAnswer(textOf(*answer));
    }
    const APIError& error = answer.error();
    // This kind is separate from http, so it has to be caught before the next test, which would
    // return it as a failure.
    if (error.kind() == APIError::Kind::unauthenticated) {
        return Result{Result::Unauthenticated{}};
    }
    if (error.kind() != APIError::Kind::http) {
        return std::unexpected(error);
    }
    // The dereference relies on an http error carrying a status; the other kinds have returned
    // above.
    switch (*error.httpStatus()) {
    // The pairing is particular to this call: 401 gives WrongProvider and 403 gives
    // Unauthenticated. Do not swap them to fit the codes' usual meaning.
    case 401: return Result{Result::WrongProvider{}};
    case 403: return Result{Result::Unauthenticated{}};
    case 410: return Result{Result::Expired{}};
    case 429: return Result{Result::RateLimited{}};
    default: return Result{Result::Error{error.message()}};
    }
}

// Adds what the parser takes besides the body: the current time and the backend's address.
OAuthOutcome LiveAuthService::parseOutcome(std::string_view body) const {
    return parseOAuthExchangeAnswer(body, std::chrono::system_clock::now(), config_.supabaseUrl());
}

}  // namespace kavrel
