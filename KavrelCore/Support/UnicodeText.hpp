#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Unicode text rules on UTF-8 text, through ICU: trimming on code points, case mapping with the
/// root locale, and counting in user-perceived characters (grapheme clusters).
namespace kavrel::UnicodeText {

/// Which characters a trim removes from both ends of a text.
enum class TrimSet {
    /// Blanks and tabs: Unicode white space that is not a line break.
    whitespace,
    /// All Unicode white space, line breaks included.
    whitespaceAndNewlines,
    /// All Unicode white space and line breaks, plus U+FEFF (zero-width no-break space).
    whitespaceNewlinesAndByteOrderMark,
};

/// `text` without the characters of `set` at either end. Invalid UTF-8 is left alone.
std::string trimmed(std::string_view text, TrimSet set = TrimSet::whitespaceAndNewlines);
/// The default (locale-independent) lower-case mapping.
std::string lowercased(std::string_view text);
/// Upper case of the first user-perceived character; the rest unchanged.
std::string capitalizedFirst(std::string_view text);
/// The user-perceived characters of the text, in order; "\r\n" is one character.
std::vector<std::string> characters(std::string_view text);
std::size_t characterCount(std::string_view text);
/// The first `count` user-perceived characters.
std::string prefix(std::string_view text, std::size_t count);
/// Pieces between the characters that `isSeparator` picks, empty pieces dropped. A separator
/// is a whole user-perceived character, so "\r\n" never matches "\n".
template <typename Predicate>
std::vector<std::string> split(std::string_view text, Predicate isSeparator) {
    std::vector<std::string> pieces;
    std::string current;
    for (auto& character : characters(text)) {
        if (isSeparator(std::string_view(character))) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        } else {
            current += character;
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

}  // namespace kavrel::UnicodeText
