/*
 * Reads the answer to an account link confirmation, which may come in several shapes, and gives
 * either a success with an optional provider or an error with an optional message. Signs of
 * success are tested before signs of an error, so they win when an answer holds both. Input that
 * is not a JSON object, or that shows no sign, ends as an error without a message.
 */
#include "KavrelCore/Auth/AccountLinkConfirmAnswer.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

// The type is tested before the value, so the text "true" or the number 1 does not count, and
// get() does not throw.
bool isBoolean(const nlohmann::json& answer, const char* key, bool expected) {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_boolean() && it->get<bool>() == expected;
}

bool isText(const nlohmann::json& answer, const char* key, std::string_view expected) {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_string() && it->get<std::string>() == expected;
}

std::optional<std::string> textMember(const nlohmann::json& answer, const char* key) {
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

AccountLinkConfirmResult failed(std::optional<std::string> message = std::nullopt) {
    return AccountLinkConfirmResult{AccountLinkConfirmResult::Error{std::move(message)}};
}

}  // namespace

AccountLinkConfirmResult parseAccountLinkConfirmAnswer(std::string_view body) {
    const auto parsed = CoreJSON::parse(body);
    if (!parsed || !parsed->is_object()) {
        return failed();
    }
    const nlohmann::json& answer = *parsed;
    const bool succeeded = isBoolean(answer, "success", true) || isBoolean(answer, "linked", true) ||
                           isText(answer, "status", "success") || isText(answer, "outcome", "success") ||
                           isText(answer, "outcome", "account_linked");
    if (succeeded) {
        std::optional<std::string> provider;
        // Only the first key that is present counts, even when it holds no text.
        for (const char* key : {"linked_provider", "linkedProvider", "provider", "new_provider"}) {
            // With {"linked_provider": null, "provider": "google"} the search stops at the null,
            // and the success names no provider.
            if (answer.contains(key)) {
                provider = textMember(answer, key);
                break;
            }
        }
        return AccountLinkConfirmResult{AccountLinkConfirmResult::Success{std::move(provider)}};
    }
    // The keys "error" and "error_code" count by their presence alone, whatever they hold.
    const bool errorSign = isBoolean(answer, "success", false) || isText(answer, "status", "error") ||
                           answer.contains("error") || answer.contains("error_code");
    if (errorSign) {
        auto message = textMember(answer, "message");
        // Used when "message" is missing or not text: {"message": 5, "error": "expired"} gives
        // "expired".
        if (!message) message = textMember(answer, "error");
        return failed(std::move(message));
    }
    // Success has to be stated: {"status": "pending"} shows no sign and is a failure.
    return failed();
}

}  // namespace kavrel
