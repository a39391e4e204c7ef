/*
 * Collects the outside provider names of a user object from two places into one list without
 * duplicates. Both places feed the same add step, so the type check, the skipped names and the
 * search for duplicates are the same for each.
 */
#include "KavrelCore/Auth/AuthIdentities.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kavrel {

std::vector<std::string> identityProvidersOf(const nlohmann::json& user) {
    std::vector<std::string> providers;
    auto add = [&providers](const nlohmann::json& value) {
        if (!value.is_string()) return;
        const auto name = value.get<std::string>();
        if (name.empty() || name == "email" || name == "phone") return;
        // The linear search keeps the order of first sight: identities google, email and then
        // providers email, google, azure give google, azure.
        if (std::find(providers.begin(), providers.end(), name) == providers.end()) providers.push_back(name);
    };
    if (!user.is_object()) return providers;
    if (const auto identities = user.find("identities"); identities != user.end() && identities->is_array()) {
        for (const auto& identity : *identities) {
            if (!identity.is_object()) continue;
            if (const auto provider = identity.find("provider"); provider != identity.end()) add(*provider);
        }
    }
    if (const auto metadata = user.find("app_metadata"); metadata != user.end() && metadata->is_object()) {
        if (const auto listed = metadata->find("providers"); listed != metadata->end() && listed->is_array()) {
            for (const auto& provider : *listed) add(provider);
        }
    }
    return providers;
}

}  // namespace kavrel
