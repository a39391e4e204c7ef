/*
 * Converts one recipient to and from a JSON object, using the same two keys both ways.
 */
#include "KavrelCore/Recording/FinalizeRecipient.hpp"

#include "KavrelCore/Recording/WireJSON.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

void to_json(nlohmann::json& json, const FinalizeRecipient& recipient) {
    // Assigning drops any earlier content of `json`, so "name" can only be added afterwards.
    json = nlohmann::json{{"email", recipient.email}};
    CoreJSON::putOptional(json, "name", recipient.name);
}

void from_json(const nlohmann::json& json, FinalizeRecipient& recipient) {
    recipient.email = WireJSON::text(json, "email");
    recipient.name = WireJSON::optionalText(json, "name");
}

}  // namespace kavrel
