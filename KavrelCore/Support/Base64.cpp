/*
 * Converts between bytes and Base64 text on top of GLib, with empty input handled up front in both
 * directions. Encoding copies GLib's result into a string, while decoding checks length, padding
 * and alphabet before GLib sees the text.
 */
#include "KavrelCore/Support/Base64.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace kavrel::Base64 {

std::string encode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    // GLib allocates the text, so it must be released with g_free, also if the string copy throws.
    const std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(bytes.data(), bytes.size()), &g_free);
    return std::string(encoded.get());
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.empty()) {
        return std::vector<std::uint8_t>{};
    }
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // GLib's decoder would skip characters outside the alphabet and accept padding anywhere; be
    // strict.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    const std::string_view body = text.substr(0, text.size() - padding);
    const bool alphabetOnly = std::ranges::all_of(body, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    });
    if (!alphabetOnly) {
        return std::nullopt;
    }
    // Four characters give three bytes, less one per padding character: "QQ==" reserves 3 and must
    // decode to 3 - 2 = 1.
    std::vector<std::uint8_t> out(3 * (text.size() / 4));
    int state = 0;
    unsigned int save = 0;
    const gsize decoded = g_base64_decode_step(text.data(), text.size(), out.data(), &state, &save);
    if (decoded != out.size() - padding) {
        return std::nullopt;
    }
    out.resize(decoded);
    return out;
}

}  // namespace kavrel::Base64
