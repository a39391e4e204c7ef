#include "KavrelCore/Recording/RecordingOwner.hpp"

#include "KavrelCore/Support/EmailValidator.hpp"
#include "KavrelCore/Support/Sha256.hpp"

#include <array>
#include <fmt/format.h>

namespace kavrel::RecordingOwner {

std::optional<std::string> of(const AuthUser& user) {
    if (!user.id.empty()) return user.id;
    const std::string address = EmailValidator::normalized(user.email);
    if (address.empty()) return std::nullopt;
    const auto digest = sha256(address);
    // The address itself stays out of the record on disk.
    return fmt::format("email-sha256:{:02x}", fmt::join(digest, ""));
}

}  // namespace kavrel::RecordingOwner
