/*
 * Returns the start of an answer body as text, provided that the kept bytes are valid UTF-8. The
 * check goes character by character: the lead byte sets the length and the range of the second
 * byte.
 */
#include "KavrelCore/Networking/FailedAnswerText.hpp"

#include <algorithm>

namespace kavrel {

bool isValidUTF8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the
        // rejection, as do stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // no overlong forms
            if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            return false;
        }
        // Must come before the reads below: E2 82 at the end needs 3 bytes but has 2, so it is
        // rejected.
        if (i + length > n) return false;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high) return false;
        for (int k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

std::optional<std::string> failedAnswerText(const Bytes& body) {
    // An empty body yields an empty string, not none.
    const std::size_t count = std::min(body.size(), failedAnswerTextLimit);
    std::string text(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(count));
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
}

}  // namespace kavrel
