#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavrel::BackendRows {

/// The answer body as JSON; none when it is not JSON.
std::optional<nlohmann::json> parse(const std::vector<std::uint8_t>& body);

/// The answer as a list of row objects; none when it is not JSON or not an array of objects.
std::optional<std::vector<nlohmann::json>> objects(const std::vector<std::uint8_t>& body);

/// True when the answer is exactly an empty JSON array: the write matched no row it could change.
bool isEmptyArray(const std::vector<std::uint8_t>& body);

/// The text under `key`; none when missing or of another kind.
std::optional<std::string> text(const nlohmann::json& object, std::string_view key);

/// A list of values joined by "," inside "in.(" and ")", the filter for "one of these". Each
/// value is put in double quotes, with '"' and '\' inside it escaped by a '\'.
std::string inList(const std::vector<std::string>& values);

}  // namespace kavrel::BackendRows
