#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kavrel {

/// The SHA-256 digest of `bytes`, through GLib (in every process of the app already, under the
/// toolkit), so no crypto library is loaded at start for a few hashes.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

}  // namespace kavrel
