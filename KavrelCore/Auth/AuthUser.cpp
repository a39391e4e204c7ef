/*
 * Writes a user as JSON and reads it back. Reading resets an absent date and provider list, so a
 * reused user object does not keep old ones.
 */
#include "KavrelCore/Auth/AuthUser.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

void to_json(nlohmann::json& json, const AuthUser& user) {
    // Starting from an empty object drops whatever json held before.
    json = nlohmann::json::object();
    json["id"] = user.id;
    json["email"] = user.email;
    CoreJSON::putOptional(json, "workProfile", user.workProfile);
    if (user.createdAt) {
        json["createdAt"] = CoreJSON::formatDate(*user.createdAt);
    }
    if (!user.identityProviders.empty()) json["identityProviders"] = user.identityProviders;
}

void from_json(const nlohmann::json& json, AuthUser& user) {
    user.id = json.at("id").get<std::string>();
    user.email = json.at("email").get<std::string>();
    CoreJSON::getOptional(json, "workProfile", user.workProfile);
    const auto created = json.find("createdAt");
    if (created != json.end() && !created->is_null()) {
        user.createdAt = CoreJSON::decodeDate(*created);
    } else {
        user.createdAt.reset();
    }
    const auto providers = json.find("identityProviders");
    if (providers != json.end() && !providers->is_null()) {
        // Stricter than identityProvidersOf: one element that is not a text throws, and the whole
        // user fails to read.
        user.identityProviders = providers->get<std::vector<std::string>>();
    } else {
        user.identityProviders.clear();
    }
}

}  // namespace kavrel
