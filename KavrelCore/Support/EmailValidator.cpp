/*
 * Trims and checks e-mail addresses as ICU UTF-16 strings built from UTF-8 input. Both public
 * functions start with the same trimming; normalized then lower-cases, while isValid tests the
 * length and then a pattern compiled once. An ICU failure while building or running the pattern
 * makes an address invalid instead of raising an error.
 */
#include "KavrelCore/Support/EmailValidator.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace kavrel::EmailValidator {

namespace {

constexpr int maximumLength = 254;

// The White_Space property is exactly the space separators, the line and paragraph separators,
// tab through carriage return and next line.
icu::UnicodeString trimmed(std::string_view text) {
    const icu::UnicodeString whole =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Both positions count UTF-16 units but move by whole code points, since a code point may take
    // two units.
    int32_t start = 0;
    int32_t end = whole.length();
    while (start < end) {
        const UChar32 c = whole.char32At(start);
        if (!u_isUWhiteSpace(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        const int32_t last = whole.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(whole.char32At(last))) break;
        end = last;
    }
    return icu::UnicodeString(whole, start, end - start);
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Counts extended grapheme clusters, stopping once the count passes `limit`.
int userPerceivedLength(const icu::UnicodeString& text, int limit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        // Without a break iterator, code points are counted; a cluster holds at least one, so this
        // can only be stricter.
        return text.countChar32();
    }
    characters->setText(text);
    int count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) {
        // With a limit of 254 the loop ends at 255, which is enough for the caller's comparison.
        if (++count > limit) break;
    }
    return count;
}

const icu::RegexPattern* addressPattern() {
    // Compiled once; a RegexPattern may be shared by threads, each making its own matcher.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("^[^@\\s]+@[^@\\s]+\\.[^@\\s]{2,}$"), 0, parseError, status));
        // A failed compile is kept as null for the life of the process, so isValid then rejects
        // every address.
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

}  // namespace

std::string normalized(std::string_view text) {
    icu::UnicodeString value = trimmed(text);
    value.toLower(icu::Locale::getRoot());
    return toUTF8(value);
}

bool isValid(std::string_view text) {
    const icu::UnicodeString value = trimmed(text);
    if (value.isEmpty() || userPerceivedLength(value, maximumLength) > maximumLength) {
        return false;
    }
    const icu::RegexPattern* pattern = addressPattern();
    if (pattern == nullptr) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to value without copying it, so value must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(value, status));
    if (U_FAILURE(status) || !matcher) {
        return false;
    }
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

}  // namespace kavrel::EmailValidator
