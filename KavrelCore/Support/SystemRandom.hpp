#pragma once

#include <cstdint>
#include <span>

namespace kavrel {

/// Fills `buffer` from the kernel's cryptographically secure random source (getrandom);
/// false when it cannot.
bool systemRandomBytes(std::span<std::uint8_t> buffer);

}  // namespace kavrel
