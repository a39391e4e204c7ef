#include "KavrelCore/Recording/RecordingOwner.hpp"

#include "KavrelCore/Support/EmailValidator.hpp"

#include <openssl/sha.h>

#include <array>
#include <fmt/format.h>

namespace kavrel::RecordingOwner {

std::optional<std::string> of(const AuthUser& user) {
    if (!user.id.empty()) return user.id;
    const std::string address = EmailValidator::normalized(user.email);
    if (address.empty()) return std::nullopt;
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(address.data()), address.size(), digest.data());
    // The address itself stays out of the record on disk.
    return fmt::format("email-sha256:{:02x}", fmt::join(digest, ""));
}

}  // namespace kavrel::RecordingOwner
