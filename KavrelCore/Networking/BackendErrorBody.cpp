/*
 * Reads an answer body as an error body in two steps: `read` parses the bytes, then `get` calls
 * `from_json` to fill the members. Both a failed parse and a JSON exception from the second step
 * end as none, so callers of `read` need no handler for those.
 */
#include "KavrelCore/Networking/BackendErrorBody.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

void from_json(const nlohmann::json& json, BackendErrorBody& body) {
    if (!json.is_object()) {
        // Parsing alone does not demand an object: `[]` is valid JSON too. The throw is caught in
        // `read`.
        throw nlohmann::json::type_error::create(302, "error body is not an object", &json);
    }
    CoreJSON::getOptional(json, "error", body.error);
    CoreJSON::getOptional(json, "error_code", body.error_code);
    CoreJSON::getOptional(json, "message", body.message);
    CoreJSON::getOptional(json, "code", body.code);
    CoreJSON::getOptional(json, "reason", body.reason);
}

std::optional<BackendErrorBody> BackendErrorBody::read(const Bytes& body) {
    auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!json) return std::nullopt;
    try {
        return json->get<BackendErrorBody>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace kavrel
