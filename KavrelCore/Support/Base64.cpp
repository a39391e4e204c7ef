#include "KavrelCore/Support/Base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace kavrel::Base64 {

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) {
        return out;
    }
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.empty()) {
        return std::vector<std::uint8_t>{};
    }
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock would skip surrounding blanks and accept padding anywhere; be strict.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    const std::string_view body = text.substr(0, text.size() - padding);
    const bool alphabetOnly = std::ranges::all_of(body, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    });
    if (!alphabetOnly) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(3 * (text.size() / 4));
    const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) < padding) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as decoded zero bytes.
    out.resize(static_cast<std::size_t>(decoded) - padding);
    return out;
}

}  // namespace kavrel::Base64
