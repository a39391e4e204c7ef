#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Text rules of the review models, in user-perceived characters (ICU grapheme clusters), on
/// UTF-8 text. Trimming works on code points, as the platform's trimming does.
namespace kavrel::UnicodeText {

/// Without white space and line breaks at both ends.
std::string trimmed(std::string_view text);
/// Without white space (spaces and tabs, not line breaks) at both ends.
std::string trimmedSpaces(std::string_view text);
/// The default (locale-independent) lower-case mapping.
std::string lowercased(std::string_view text);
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
