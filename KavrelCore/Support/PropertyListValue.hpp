#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::PropertyListValue {

/// A value of the application's property list as the application reads it: absent when it is
/// missing, empty, or still an unfilled build placeholder (starting with "$(").
std::optional<std::string> present(const std::optional<std::string>& raw);

/// The value, or `fallback` when it is absent in the sense of `present`.
std::string valueOr(const std::optional<std::string>& raw, std::string_view fallback);

}  // namespace kavrel::PropertyListValue
