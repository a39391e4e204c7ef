/*
 * Turns the JSON body of a token answer into a session, or into a text saying why it can't be
 * read. The body is parsed and checked to be an object, then small readers fetch the members one
 * by one. A reader that meets a missing required member or a wrong type throws, and the entry
 * function turns that into its error result.
 */
#include "KavrelCore/Auth/TokenAnswer.hpp"

#include "KavrelCore/Auth/AuthIdentities.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

constexpr double tokenDefaultLifetimeSeconds = 3600;

// Carries the reason from a reader up to sessionFromTokenAnswer, which catches it and returns the
// text as the error.
struct Unreadable {
    std::string reason;
};

// A member that may be absent or null; present with another type it makes the answer unreadable.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key, nlohmann::json::value_t type,
                                     const std::string& path) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    // number_float stands for any number here: the parser stores 3600 as an integer type, so
    // comparing types exactly would reject it.
    const bool matches = type == nlohmann::json::value_t::number_float ? it->is_number() : it->type() == type;
    if (!matches) {
        // The path prefix names nested members in full, as in "user.id: unexpected type number".
        throw Unreadable{path + key + ": unexpected type " + it->type_name()};
    }
    return &*it;
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key, const std::string& path) {
    const auto* member = optionalMember(object, key, nlohmann::json::value_t::string, path);
    return member ? std::optional(member->get<std::string>()) : std::nullopt;
}

std::optional<double> optionalNumber(const nlohmann::json& object, const char* key) {
    const auto* member = optionalMember(object, key, nlohmann::json::value_t::number_float, "");
    return member ? std::optional(member->get<double>()) : std::nullopt;
}

// Null counts as missing, but an empty text is accepted.
std::string requiredText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        throw Unreadable{std::string(key) + ": missing"};
    }
    if (!it->is_string()) {
        throw Unreadable{std::string(key) + ": unexpected type " + it->type_name()};
    }
    return it->get<std::string>();
}

// Without a user object the default user comes back, so a refresh answer that holds only tokens
// still gives a session.
AuthUser readUser(const nlohmann::json& answer) {
    AuthUser user;
    const auto* object = optionalMember(answer, "user", nlohmann::json::value_t::object, "");
    if (!object) {
        return user;
    }
    user.id = optionalText(*object, "id", "user.").value_or("");
    user.email = optionalText(*object, "email", "user.").value_or("");
    if (const auto created = optionalText(*object, "created_at", "user.")) {
        user.createdAt = CoreJSON::parseDate(*created);
    }
    if (const auto* metadata = optionalMember(*object, "user_metadata", nlohmann::json::value_t::object, "user.")) {
        user.workProfile = optionalText(*metadata, "work_profile", "user.user_metadata.");
    }
    user.identityProviders = identityProvidersOf(*object);
    return user;
}

}  // namespace

std::expected<AuthSession, std::string> sessionFromTokenAnswer(std::string_view body, Date now) {
    auto parsed = CoreJSON::parse(body);
    if (!parsed) {
        return std::unexpected("The answer is no valid JSON: " + parsed.error());
    }
    if (!parsed->is_object()) {
        return std::unexpected(std::string("The answer is no JSON object"));
    }
    try {
        AuthSession session;
        session.accessToken = requiredText(*parsed, "access_token");
        session.refreshToken = requiredText(*parsed, "refresh_token");
        const auto expiresAt = optionalNumber(*parsed, "expires_at");
        const auto expiresIn = optionalNumber(*parsed, "expires_in");
        // An absolute expiry wins over a lifetime. With now at 1000 s and no "expires_at", an
        // "expires_in" of 600 gives 1600, and neither member gives 4600.
        session.expiresAt = expiresAt ? *expiresAt : secondsSince1970(now) + expiresIn.value_or(tokenDefaultLifetimeSeconds);
        session.user = readUser(*parsed);
        return session;
    } catch (const Unreadable& unreadable) {
        return std::unexpected(unreadable.reason);
    }
}

}  // namespace kavrel
