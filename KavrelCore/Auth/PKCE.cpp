/*
 * Builds the verifier and challenge of the browser sign-in; both pass through base64URL, which
 * rewrites standard Base64 for use in a URL.
 */
#include "KavrelCore/Auth/PKCE.hpp"

#include "KavrelCore/Support/Base64.hpp"
#include "KavrelCore/Support/Sha256.hpp"
#include "KavrelCore/Support/SystemRandom.hpp"

#include <array>
#include <string.h>

namespace kavrel::PKCE {

namespace {
constexpr std::size_t verifierByteCount = 32;
}

bool secureRandomBytes(std::span<std::uint8_t> buffer) {
    return systemRandomBytes(buffer);
}

std::string base64URL(std::span<const std::uint8_t> bytes) {
    const std::string encoded = Base64::encode(bytes);
    std::string result;
    result.reserve(encoded.size());
    for (char c : encoded) {
        // For example, "ab+/cQ==" becomes "ab-_cQ".
        if (c == '+') {
            result.push_back('-');
        } else if (c == '/') {
            result.push_back('_');
        } else if (c != '=') {
            result.push_back(c);
        }
    }
    return result;
}

std::expected<std::string, std::string> codeVerifier(const RandomSource& random) {
    std::array<std::uint8_t, verifierByteCount> buffer{};
    // An empty std::function would throw when called, so it is reported as a failed source
    // instead.
    if (!random || !random(buffer)) {
        return std::unexpected(std::string("secure random source failed"));
    }
    std::string verifier = base64URL(buffer);
    // Wipes the raw bytes; a plain memset on a buffer no longer read could be optimised away.
    explicit_bzero(buffer.data(), buffer.size());
    return verifier;
}

std::string codeChallenge(std::string_view verifier) {
    // Hashes the verifier's text, not the 32 bytes behind it.
    return base64URL(sha256(verifier));
}

}  // namespace kavrel::PKCE
