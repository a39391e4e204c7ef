/*
 * Trims, maps case and segments UTF-8 text by way of ICU. Trimming walks the bytes in place and
 * copies out a slice, while case mapping converts to ICU's UTF-16 string and back. The functions
 * that count or take characters rest on one segmentation routine, which uses a break iterator kept
 * per thread.
 */
#include "KavrelCore/Support/UnicodeText.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kavrel::UnicodeText {

namespace {

template <typename Predicate>
std::string trimWith(std::string_view text, Predicate isTrimmed) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // U8_NEXT yields a negative value for an ill-formed sequence, which ends the trim there
        // and keeps those bytes.
        if (c < 0 || !isTrimmed(c)) break;
        start = next;
    }
    int32_t end = length;
    // Stops at start, so text made only of trimmed characters gives an empty result.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isTrimmed(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// One iterator per thread: it holds its current text and position, so threads cannot share it, and
// making a new one for each call would be costly.
icu::BreakIterator& characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return made;
    }();
    return *iterator;
}

}  // namespace

std::string trimmed(std::string_view text, TrimSet set) {
    return trimWith(text, [set](UChar32 c) {
        // Unicode does not class U+FEFF as white space, so it needs its own test ahead of the
        // general one.
        if (c == 0xFEFF) return set == TrimSet::whitespaceNewlinesAndByteOrderMark;
        if (!u_isUWhiteSpace(c)) return false;
        const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        return set != TrimSet::whitespace || !lineBreak;
    });
}

std::string lowercased(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string capitalizedFirst(std::string_view text) {
    auto all = characters(text);
    if (all.empty()) return {};
    // Mapped as a string and not as a single code point, because upper case can be longer: "ß"
    // becomes "SS".
    auto first = icu::UnicodeString::fromUTF8(all.front());
    first.toUpper(icu::Locale::getRoot());
    std::string result;
    first.toUTF8String(result);
    result.append(text.substr(all.front().size()));
    return result;
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> result;
    if (text.empty()) return result;
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    auto& breaks = characterBreaks();
    // The iterator refers to this string and does not own it, so the string must stay alive and
    // unchanged during the loop.
    breaks.setText(unicode);
    int32_t start = breaks.first();
    // Neighbouring boundaries enclose one character: for "a\r\nb" the boundaries 0, 1, 3 and 4
    // give "a", "\r\n" and "b".
    for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; start = end, end = breaks.next()) {
        std::string character;
        unicode.tempSubStringBetween(start, end).toUTF8String(character);
        result.push_back(std::move(character));
    }
    return result;
}

std::size_t characterCount(std::string_view text) { return characters(text).size(); }

std::string prefix(std::string_view text, std::size_t count) {
    std::string result;
    std::size_t taken = 0;
    for (auto& character : characters(text)) {
        // Tested before appending, so a count of 0 gives nothing and one past the end gives the
        // whole text.
        if (taken++ == count) break;
        result += character;
    }
    return result;
}

}  // namespace kavrel::UnicodeText
