/*
 * Carries the address change calls to the backend and turns their failures into the error types
 * the interface promises. Sending and cancelling post to functions and share two checks: refusal()
 * for an HTTP error and checkOkAnswer() for a successful answer whose body may still refuse. The
 * status call goes through a procedure instead and leaves the reading to EmailChangeStatus.
 */
#include "KavrelCore/Account/LiveEmailChangeService.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

constexpr double callTimeout = 20;

// The view points into `text`, so it may only be used while that string lives; the callers here
// use it up within one call.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// A refused call: the backend's code (else its message) classified with the status.
EmailChangeError refusal(const APIError& error) {
    // The code is used for classifying, but the message is what the error carries. No reason is
    // known on this path, so a text that merely contains "reauth" is taken as reauthPassword.
    const auto& text = error.errorCode() ? error.errorCode() : error.message();
    return EmailChangeError{classifyEmailChangeError(error.httpStatus(), view(text), std::nullopt), error.message()};
}

std::string description(const APIError& error) {
    return error.text().empty() ? toString(error) : error.text();
}

// A 2xx answer may still say {"ok": false} or carry an "error"; an answer that is not that
// object at all counts as success.
std::expected<void, EmailChangeError> checkOkAnswer(const Bytes& body) {
    const auto json = CoreJSON::parse(toString(body));
    if (!json || !json->is_object()) return {};
    std::optional<bool> ok;
    std::optional<std::string> error;
    std::optional<std::string> reason;
    try {
        CoreJSON::getOptional(*json, "ok", ok);
        CoreJSON::getOptional(*json, "error", error);
        CoreJSON::getOptional(*json, "reason", reason);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    // An absent "ok" does not compare equal to false, so {} passes as success. An "error" refuses
    // even beside a true "ok": {"ok": true, "error": "expired"} gives `expired`.
    if (ok == false || error) {
        return std::unexpected(EmailChangeError{classifyEmailChangeError(std::nullopt, view(error), view(reason)), error});
    }
    return {};
}

}  // namespace

LiveEmailChangeService::LiveEmailChangeService(std::shared_ptr<SupabaseFunctionClient> functions,
                                               std::shared_ptr<SupabaseRestClient> rest)
    : functions_(std::move(functions)), rest_(std::move(rest)) {}

std::expected<void, EmailChangeError> LiveEmailChangeService::sendEmailChange(
    const std::string& newEmail, const std::optional<std::string>& password) {
    nlohmann::json body{{"newEmail", newEmail}};
    // The key is left out when no password is given, rather than sent as null.
    if (password) body["password"] = *password;
    const auto answer = functions_->postRaw("send-email-change", body, /*authorized=*/true, std::nullopt, {}, callTimeout);
    if (!answer) {
        const auto& error = answer.error();
        // Only an HTTP error goes through the classifier. A missing sign-in maps straight to
        // `unauthorized` without text, and other kinds become `generic` with a description.
        switch (error.kind()) {
            case APIError::Kind::http: return std::unexpected(refusal(error));
            case APIError::Kind::unauthenticated:
                return std::unexpected(EmailChangeError{EmailChangeErrorCode::unauthorized, std::nullopt});
            default: return std::unexpected(EmailChangeError{EmailChangeErrorCode::generic, description(error)});
        }
    }
    return checkOkAnswer(*answer);
}

std::expected<EmailChangeStatus, APIError> LiveEmailChangeService::status() {
    const auto answer = rest_->rpc("get_email_change_status", toBytes("{}"));
    if (!answer) return std::unexpected(answer.error());
    auto status = EmailChangeStatus::fromStatusReply(toString(*answer));
    // An answer that arrived but cannot be read becomes a decoding error, so the caller does not
    // mistake it for "no change pending".
    if (!status) return std::unexpected(APIError::decoding(status.error()));
    return *status;
}

std::expected<void, EmailChangeFailure> LiveEmailChangeService::cancel() {
    const auto answer =
        functions_->postRaw("cancel-email-change", nlohmann::json::object(), /*authorized=*/true, std::nullopt, {},
                            callTimeout);
    if (!answer) {
        // The variant tells the caller which case it has: an HTTP refusal leaves as
        // EmailChangeError, while other call failures stay an APIError.
        if (answer.error().kind() == APIError::Kind::http) return std::unexpected(refusal(answer.error()));
        return std::unexpected(answer.error());
    }
    if (auto checked = checkOkAnswer(*answer); !checked) return std::unexpected(checked.error());
    return {};
}

}  // namespace kavrel
