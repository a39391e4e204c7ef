/*
 * Lets a short plain id through unchanged and gives each other id, the empty one included, a
 * fixed-length digest as its name, so the same id leads to the same name on every call.
 */
#include "KavrelCore/Support/UserIdStorageName.hpp"

#include "KavrelCore/Support/Sha256.hpp"

#include <array>

namespace kavrel {

namespace {

bool isPlainId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

std::string userIdStorageName(std::string_view userId) {
    if (isPlainId(userId)) return std::string(userId);
    const auto digest = sha256(userId);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        // The high half goes first, so byte 0x4f gives "4f"; the unsigned type keeps both indexes
        // within 0 to 15.
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0f]);
    }
    return text;
}

}  // namespace kavrel
