/*
 * Turns the body of a code-exchange answer into one OAuthOutcome. The entry point at the end
 * parses the text, reads "outcome" and passes the object to the builder for that case. The
 * builders read members through small typed lookups that treat a member of the wrong type like a
 * missing one, so odd input leads to a default or an Error outcome instead of a type exception.
 */
#include "KavrelCore/Auth/OAuthExchangeAnswer.hpp"

#include "KavrelCore/Auth/AuthIdentities.hpp"
#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

constexpr double exchangeDefaultLifetimeSeconds = 3600;

// Checks the type before get, which would throw on a null or a number.
std::optional<std::string> textMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<double> numberMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

// The pointer refers into the parsed document, so it is valid only while that document lives
// unchanged.
const nlohmann::json* objectMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object()) {
        return nullptr;
    }
    return &*it;
}

OAuthOutcome failure(OAuthErrorCode code, std::optional<std::string> message = std::nullopt) {
    return OAuthOutcome{OAuthOutcome::Error{code, std::move(message), std::nullopt}};
}

OAuthOutcome sessionOutcome(const nlohmann::json& answer, Date now) {
    const nlohmann::json* session = objectMember(answer, "session");
    if (!session) {
        return failure(OAuthErrorCode::sessionDataMissing);
    }
    const auto accessToken = textMember(*session, "access_token");
    const auto refreshToken = textMember(*session, "refresh_token");
    // Both tokens are required: the session could not be used without the first or renewed without
    // the second.
    if (!accessToken || !refreshToken) {
        return failure(OAuthErrorCode::sessionDataMissing);
    }
    double expiresAt = 0;
    if (const auto at = numberMember(*session, "expires_at")) {
        expiresAt = *at;
    } else {
        // "expires_at" is an absolute time in seconds since 1970 and wins over "expires_in", which
        // counts from now. With now at 1000, an "expires_in" of 600 gives 1600, and neither member
        // gives 4600.
        expiresAt = secondsSince1970(now) + numberMember(*session, "expires_in").value_or(exchangeDefaultLifetimeSeconds);
    }
    static const nlohmann::json noUser = nlohmann::json::object();
    const nlohmann::json* userObject = objectMember(answer, "user");
    // The user beside the session is preferred; the one nested inside it is read only when the
    // outer one is missing or not an object.
    if (!userObject) userObject = objectMember(*session, "user");
    if (!userObject) userObject = &noUser;

    AuthUser user;
    user.id = textMember(*userObject, "id").value_or("");
    user.email = textMember(*userObject, "email").value_or("");
    if (const nlohmann::json* metadata = objectMember(*userObject, "user_metadata")) {
        user.workProfile = textMember(*metadata, "work_profile");
    }
    if (const auto created = textMember(*userObject, "created_at")) {
        user.createdAt = CoreJSON::parseDate(*created);
    }
    user.identityProviders = identityProvidersOf(*userObject);
    return OAuthOutcome{OAuthOutcome::Session{AuthSession{*accessToken, *refreshToken, expiresAt, std::move(user)}}};
}

OAuthOutcome linkRequiredOutcome(const nlohmann::json& answer) {
    const auto linkToken = textMember(answer, "link_token");
    // The one member this case cannot do without, since confirmAccountLink takes this token; the
    // others fall back or stay empty.
    if (!linkToken) {
        return failure(OAuthErrorCode::sessionDataMissing);
    }
    AccountLinkRequirement requirement;
    requirement.linkToken = *linkToken;
    if (const auto expires = textMember(answer, "expires_at")) {
        requirement.expiresAt = CoreJSON::parseDate(*expires);
    }
    requirement.existingProvider = textMember(answer, "existing_provider").value_or("onbekend");
    requirement.newProvider = textMember(answer, "new_provider");
    requirement.email = textMember(answer, "email").value_or("");
    return OAuthOutcome{OAuthOutcome::AccountLinkRequired{std::move(requirement)}};
}

OAuthOutcome errorOutcome(const nlohmann::json& answer) {
    OAuthOutcome::Error error;
    // Uses the lenient reader, so a code this build does not know still gives an Error outcome,
    // with the message kept.
    error.code = oauthErrorCodeFromRaw(textMember(answer, "error_code"));
    error.message = textMember(answer, "message");
    if (const nlohmann::json* detail = objectMember(answer, "detail")) {
        error.existingProvider = textMember(*detail, "provider");
    }
    return OAuthOutcome{std::move(error)};
}

OAuthOutcome otherOutcome(const nlohmann::json& answer, const std::string& outcome, std::string_view backendURL) {
    // Objects of nlohmann::json are sorted by key by default, so the first match follows key
    // order, not the order in the body: "a_url" is tried before "b_url".
    for (const auto& [key, value] : answer.items()) {
        // The address comes from the answer, so it must pass the permission check before it can
        // become a redirect. A refused one is skipped and the search goes on.
        if (key.ends_with("_url") && value.is_string() &&
            WebURL::isPermittedFrom(value.get<std::string>(), backendURL)) {
            return OAuthOutcome{OAuthOutcome::ExternalRedirect{value.get<std::string>()}};
        }
    }
    return failure(OAuthErrorCode::unknown, "Onbekende uitkomst: " + outcome);
}

}  // namespace

OAuthOutcome parseOAuthExchangeAnswer(std::string_view body, Date now, std::string_view backendURL) {
    const auto parsed = CoreJSON::parse(body);
    if (!parsed || !parsed->is_object()) {
        return failure(OAuthErrorCode::sessionDataMissing, "Onleesbaar antwoord van de server.");
    }
    // A reference into parsed, which therefore has to outlive the builder calls below.
    const nlohmann::json& answer = *parsed;
    const std::string outcome = textMember(answer, "outcome").value_or("");
    if (outcome == "session") return sessionOutcome(answer, now);
    if (outcome == "account_link_required") return linkRequiredOutcome(answer);
    if (outcome == "link_success" || outcome == "account_linked") return OAuthOutcome{OAuthOutcome::LinkSuccess{}};
    // No session follows from this answer, so it is reported as an error with its own code, which
    // callers can tell from a failed sign-in.
    if (outcome == "link_email_sent") return failure(OAuthErrorCode::accountLinkLegacyFlow);
    if (outcome == "error") return errorOutcome(answer);
    return otherOutcome(answer, outcome, backendURL);
}

}  // namespace kavrel
