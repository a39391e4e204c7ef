/*
 * Walks the text one UTF-8 code point at a time and cuts a piece at each separator.
 */
#include "KavrelCore/Team/EmailListParser.hpp"

#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kavrel::EmailListParser {

std::vector<std::string> parse(std::string_view text) {
    std::vector<std::string> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t pieceStart = 0;
    auto flush = [&](int32_t end) {
        auto piece = UnicodeText::trimmed(text.substr(static_cast<std::size_t>(pieceStart),
                                                   static_cast<std::size_t>(end - pieceStart)),
                                       UnicodeText::TrimSet::whitespace);
        if (!piece.empty()) out.push_back(std::move(piece));
    };
    int32_t position = 0;
    while (position < length) {
        const int32_t start = position;
        UChar32 c;
        U8_NEXT(bytes, position, length, c);
        // Malformed bytes decode to a negative value; they stay part of the piece and are not
        // handed to the white space test.
        if (c == ',' || c == ';' || (c >= 0 && u_isUWhiteSpace(c))) {
            // The piece ends before the separator and the next begins after it: "a, b" is cut into
            // "a", "" and "b".
            flush(start);
            pieceStart = position;
        }
    }
    // No separator follows the last piece, so it is flushed here.
    flush(length);
    return out;
}

}  // namespace kavrel::EmailListParser
