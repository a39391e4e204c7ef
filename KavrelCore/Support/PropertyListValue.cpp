/*
 * Filters raw property-list strings so that callers get either usable text or nothing; the
 * fallback variant is built on the same test.
 */
#include "KavrelCore/Support/PropertyListValue.hpp"

namespace kavrel::PropertyListValue {

std::optional<std::string> present(const std::optional<std::string>& raw) {
    if (!raw || raw->empty() || raw->starts_with("$(")) {
        return std::nullopt;
    }
    return raw;
}

std::string valueOr(const std::optional<std::string>& raw, std::string_view fallback) {
    if (auto value = present(raw)) {
        return *value;
    }
    return std::string(fallback);
}

}  // namespace kavrel::PropertyListValue
