#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavrel {

/// The one JSON convention of the core: compact output with sorted keys (nlohmann's objects
/// keep their keys sorted), dates as ISO-8601 text in UTC to the whole second, and a decoder
/// that reads dates with or without fractional seconds and any offset.
///
/// Records give their own `to_json`/`from_json` with the keys spelled as the backend expects;
/// an absent optional member is left out, never written as null.
namespace CoreJSON {

/// A value that does not decode; `what()` is the reason as the user or the log should read it.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Compact text of `value`. Fails (with a reason) when a number is not finite.
std::expected<std::string, std::string> encode(const nlohmann::json& value);

/// The largest text `parse` reads, and the deepest nesting of arrays and objects it accepts.
/// Every answer from outside passes here, so no answer can exhaust memory or the stack of
/// code that walks it.
inline constexpr std::size_t maxTextBytes = 16 * 1024 * 1024;
inline constexpr int maxDepth = 64;

/// Parses JSON text; the failure carries the parser's reason. Text longer than `maxTextBytes`
/// or nested deeper than `maxDepth` is refused as malformed.
std::expected<nlohmann::json, std::string> parse(std::string_view text);

/// "2025-03-14T09:26:53Z": UTC, whole seconds, fraction dropped.
std::string formatDate(Date date);

/// Reads an internet date-time, first with fractional seconds, then without; offsets allowed.
std::optional<Date> parseDate(std::string_view text);

/// A date member as `from_json` reads it: throws DecodingError "Unparseable date: <text>" when
/// the text is no date, nlohmann's type_error when it is not a string.
Date decodeDate(const nlohmann::json& value);

/// An `int` member as `from_json` reads it: a number within `int`'s range (one with a fraction
/// cut toward zero). Throws DecodingError for a number beyond that range, nlohmann's type_error
/// when it is no number.
int decodeInt(const nlohmann::json& value);

/// Sets `key` only when `value` holds something, so absent members stay out of the output.
template <typename T>
void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

/// Reads `key` when present and not null.
template <typename T>
void getOptional(const nlohmann::json& object, const char* key, std::optional<T>& out) {
    const auto it = object.find(key);
    if (it != object.end() && !it->is_null()) {
        out = it->template get<T>();
    } else {
        out.reset();
    }
}

}  // namespace CoreJSON
}  // namespace kavrel
