#include "KavrelCore/Auth/PKCE.hpp"

#include "KavrelCore/Support/Base64.hpp"

#include <array>
#include <climits>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace kavrel::PKCE {

namespace {
constexpr std::size_t verifierByteCount = 32;
}

bool secureRandomBytes(std::span<std::uint8_t> buffer) {
    if (buffer.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) == 1;
}

std::string base64URL(std::span<const std::uint8_t> bytes) {
    const std::string encoded = Base64::encode(bytes);
    std::string result;
    result.reserve(encoded.size());
    for (char c : encoded) {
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
    if (!random || !random(buffer)) {
        return std::unexpected(std::string("secure random source failed"));
    }
    std::string verifier = base64URL(buffer);
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return verifier;
}

std::string codeChallenge(std::string_view verifier) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64URL(digest);
}

}  // namespace kavrel::PKCE
