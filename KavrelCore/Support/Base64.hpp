#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::Base64 {

/// Standard Base64 with padding.
std::string encode(std::span<const std::uint8_t> bytes);

/// Strict standard Base64 with padding; absent for anything else.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace kavrel::Base64
