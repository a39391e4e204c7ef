/*
 * Trims and lower-cases UTF-8 text with ICU. Both public trims share one template that walks
 * inward from each end by whole code points, and they differ only in the predicate that says what
 * may go. Lower-casing takes a separate path through a UTF-16 string and back.
 */
#include "KavrelCore/Contacts/UnicodeText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kavrel::UnicodeText {

namespace {

bool isBlank(UChar32 c) {
    // Tab is a control character in Unicode, not a space separator, so it needs its own test.
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isBlankOrNewline(UChar32 c) {
    return isBlank(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <typename Predicate>
std::string trimming(std::string_view text, Predicate trimmed) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());

    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // ICU gives a negative value for malformed bytes; the trim stops there and keeps them.
        if (c < 0 || !trimmed(c)) break;
        begin = next;
    }
    int32_t end = length;
    // The backward walk never passes begin, so all-blank text ends with begin equal to end and
    // gives an empty string.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !trimmed(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace

std::string trimmingBlanks(std::string_view text) {
    return trimming(text, isBlank);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, isBlankOrNewline);
}

std::string lowercased(std::string_view text) {
    std::string out;
    // The root locale keeps the result the same under any system language, so "I" becomes "i" even
    // on a Turkish system.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace kavrel::UnicodeText
