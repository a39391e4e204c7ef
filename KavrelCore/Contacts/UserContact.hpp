#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// One saved contact of the user, a row of "user_contacts".
struct UserContact {
    std::string id;
    std::string email;
    std::optional<std::string> name;
    int useCount = 0;

    bool operator==(const UserContact&) const = default;
};

/// Keys "id", "email", "name" (left out when absent; null reads as absent), "use_count"; a
/// "use_count" beyond `int` does not decode.
void to_json(nlohmann::json& json, const UserContact& contact);
void from_json(const nlohmann::json& json, UserContact& contact);

}  // namespace kavrel
