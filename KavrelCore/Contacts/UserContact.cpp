/*
 * Converts a contact to and from a JSON object, through the two functions nlohmann finds by the
 * argument's type.
 */
#include "KavrelCore/Contacts/UserContact.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const UserContact& contact) {
    json = nlohmann::json::object();
    json["id"] = contact.id;
    json["email"] = contact.email;
    CoreJSON::putOptional(json, "name", contact.name);
    json["use_count"] = contact.useCount;
}

void from_json(const nlohmann::json& json, UserContact& contact) {
    // A missing key makes at() throw, so the id, the address and the count are required.
    contact.id = json.at("id").get<std::string>();
    contact.email = json.at("email").get<std::string>();
    CoreJSON::getOptional(json, "name", contact.name);
    contact.useCount = CoreJSON::decodeInt(json.at("use_count"));
}

}  // namespace kavrel
