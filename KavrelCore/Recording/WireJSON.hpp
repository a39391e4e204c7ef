#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

/// Strict readers for the members of the recording's JSON records. A required member that is
/// missing or of the wrong type, and an optional member of the wrong type, throw
/// CoreJSON::DecodingError naming the key; an optional member that is missing or null reads as
/// absent. An integer member accepts a JSON number only when it has an exact 64-bit integer value.
namespace kavrel::WireJSON {

std::int64_t integer(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key);
double number(const nlohmann::json& object, const char* key);
std::optional<double> optionalNumber(const nlohmann::json& object, const char* key);
std::string text(const nlohmann::json& object, const char* key);
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key);
bool boolean(const nlohmann::json& object, const char* key);
std::optional<bool> optionalBoolean(const nlohmann::json& object, const char* key);
/// The member itself; throws when it is missing or null.
const nlohmann::json& required(const nlohmann::json& object, const char* key);
/// One value read as an exact 64-bit integer; throws otherwise.
std::int64_t exactInteger(const nlohmann::json& value, const char* what);

}  // namespace kavrel::WireJSON
