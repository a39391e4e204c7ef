#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavrel::test {

/// The bytes of `text`, as a chunk's payload.
inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace kavrel::test
