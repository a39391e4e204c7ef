#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kavrel {

/// The proof key of the browser sign-in (RFC 7636, method S256): a secret verifier kept by the
/// application and its public challenge sent when the sign-in is prepared.
namespace PKCE {

/// Fills the buffer with secure random bytes; false when the source failed.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

/// OpenSSL's secure random generator.
bool secureRandomBytes(std::span<std::uint8_t> buffer);

/// A new verifier: 32 random bytes as Base64url without padding (43 characters of A-Z, a-z,
/// 0-9, "-" and "_"). Fails with a reason when the random source fails: a verifier from a
/// buffer that was not filled would be guessable.
std::expected<std::string, std::string> codeVerifier(const RandomSource& random = secureRandomBytes);

/// Base64url without padding of the SHA-256 digest of the verifier's UTF-8 bytes.
std::string codeChallenge(std::string_view verifier);

/// Base64url without padding ("+" to "-", "/" to "_", no "=").
std::string base64URL(std::span<const std::uint8_t> bytes);

}  // namespace PKCE
}  // namespace kavrel
