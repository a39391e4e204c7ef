#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavrel {

/// A whole decimal number: an optional sign, then only digits, within 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace kavrel
