/*
 * Cleans, recases and counts UTF-8 text with ICU, and makes random identifiers. Trimming walks the
 * bytes in place and copies out the middle, while the case and counting functions go through
 * UTF-16. No call depends on an earlier one; the only state kept is a per-thread fallback
 * generator for identifiers.
 */
#include "KavrelCore/Team/TeamText.hpp"

#include <array>
#include <memory>
#include <random>

#include <fmt/format.h>
#include <openssl/rand.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kavrel::TeamText {

namespace {

bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool inSet(UChar32 c, TrimSet set) {
    // U+FEFF is not Unicode white space, so it needs its own test before the general one.
    if (c == 0xFEFF) return set == TrimSet::whitespaceNewlinesAndByteOrderMark;
    // ICU's decoding macros give a negative value for ill-formed bytes, which ends the trim there.
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
    return set != TrimSet::whitespace || !isLineBreak(c);
}

}  // namespace

std::string trimmed(std::string_view text, TrimSet set) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!inSet(c, set)) break;
        begin = next;
    }
    int32_t end = length;
    // Stopping at `begin` keeps the scan out of the part already trimmed; a text of white space
    // only gives an empty result. With `whitespace`, " a \n" becomes "a \n", because the line
    // break stops this loop at once.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (!inSet(c, set)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string lowercased(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string capitalizedFirst(std::string_view text) {
    if (text.empty()) return {};
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Fallback without a break iterator: the first code point, which may take two UTF-16 units.
    int32_t firstEnd = unicode.moveIndex32(0, 1);
    if (U_SUCCESS(status)) {
        // The iterator refers to `unicode`, so that string must stay unchanged while it is in use;
        // the upper-casing works on a separate copy.
        characters->setText(unicode);
        characters->first();
        const int32_t boundary = characters->next();
        if (boundary != icu::BreakIterator::DONE) firstEnd = boundary;
    }
    icu::UnicodeString first(unicode, 0, firstEnd);
    first.toUpper(icu::Locale::getRoot());
    first.append(unicode, firstEnd, unicode.length() - firstEnd);
    std::string out;
    first.toUTF8String(out);
    return out;
}

int characterCount(std::string_view text) {
    if (text.empty()) return 0;
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the count falls back to code points, so "e" plus a combining accent
    // counts as 2 instead of 1.
    if (U_FAILURE(status)) return unicode.countChar32();
    characters->setText(unicode);
    int count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string randomUUID() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The system's random source is not available: ids need only be unique, not secret.
        thread_local std::mt19937_64 fallback{std::random_device{}()};
        for (auto& byte : bytes) byte = static_cast<unsigned char>(fallback());
    }
    // Sets the version digit to 4 (0xAB becomes 0x4B); the next line sets the variant bits (0xFF
    // becomes 0xBF).
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out += fmt::format("{:02X}", bytes[i]);
    }
    return out;
}

}  // namespace kavrel::TeamText
