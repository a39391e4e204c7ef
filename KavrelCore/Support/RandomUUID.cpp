/*
 * Draws 16 random bytes, stamps the version and variant bits into them and prints them as
 * hexadecimal groups.
 */
#include "KavrelCore/Support/RandomUUID.hpp"

#include "KavrelCore/Support/SystemRandom.hpp"

#include <array>
#include <random>

#include <fmt/format.h>

namespace kavrel {

std::string randomUUID() {
    std::array<unsigned char, 16> bytes{};
    if (!systemRandomBytes(bytes)) {
        // The system's random source is not available: ids need only be unique, not secret.
        thread_local std::mt19937_64 fallback{std::random_device{}()};
        for (auto& byte : bytes) byte = static_cast<unsigned char>(fallback());
    }
    // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10: 0xFF turns
    // into 0x4F and 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out += fmt::format("{:02X}", bytes[i]);
    }
    return out;
}

}  // namespace kavrel
