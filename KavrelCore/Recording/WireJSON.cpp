/*
 * Reads typed fields out of parsed JSON and throws a DecodingError naming the key when a value
 * does not fit. Lookups go through one helper that treats an absent key and a null alike: the
 * required readers reject both, the optional ones return nullopt. A value of the wrong type throws
 * in either case, so nullopt never hides malformed input.
 */
#include "KavrelCore/Recording/WireJSON.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <cmath>

namespace kavrel::WireJSON {

namespace {

[[noreturn]] void fail(const char* key, const char* problem) {
    throw CoreJSON::DecodingError(std::string(problem) + " for key \"" + key + "\"");
}

// The pointer refers into the caller's object and is valid only as long as that object is. A
// non-object throws even for optional fields.
const nlohmann::json* find(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) throw CoreJSON::DecodingError("expected an object");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    const auto* value = find(object, key);
    if (!value) fail(key, "missing value");
    return *value;
}

// Accepts whole numbers written as floats: 3.0 gives 3, while 3.5 throws.
std::int64_t exactInteger(const nlohmann::json& value, const char* what) {
    if (value.is_number_integer()) {
        // Checked before the conversion, which would otherwise turn 9223372036854775808 into a
        // negative number.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            fail(what, "integer out of range");
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // The range test has to precede the cast, because converting an out-of-range double to an
        // integer is undefined behaviour.
        const double number = value.get<double>();
        // 2^63 is the first double beyond the range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
        fail(what, "number is not an exact integer");
    }
    fail(what, "expected an integer");
}

std::int64_t integer(const nlohmann::json& object, const char* key) { return exactInteger(required(object, key), key); }

std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key) {
    const auto* value = find(object, key);
    if (!value) return std::nullopt;
    return exactInteger(*value, key);
}

// Integers pass as well, so 5 reads as 5.0; beyond 2^53 the conversion may round.
double number(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_number()) fail(key, "expected a number");
    return value.get<double>();
}

std::optional<double> optionalNumber(const nlohmann::json& object, const char* key) {
    const auto* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) fail(key, "expected a number");
    return value->get<double>();
}

std::string text(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_string()) fail(key, "expected a string");
    return value.get<std::string>();
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
    const auto* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) fail(key, "expected a string");
    return value->get<std::string>();
}

// Strict about type: 0, 1 and "true" are rejected.
bool boolean(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_boolean()) fail(key, "expected a boolean");
    return value.get<bool>();
}

std::optional<bool> optionalBoolean(const nlohmann::json& object, const char* key) {
    const auto* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) fail(key, "expected a boolean");
    return value->get<bool>();
}

}  // namespace kavrel::WireJSON
