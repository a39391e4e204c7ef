#pragma once

#include <string>
#include <string_view>

namespace kavrel::TeamText {

/// Which characters a trim removes from both ends of a text.
enum class TrimSet {
    /// Blanks and tabs: Unicode white space that is not a line break.
    whitespace,
    /// All Unicode white space, line breaks included.
    whitespaceAndNewlines,
    /// All Unicode white space and line breaks, plus U+FEFF (zero-width no-break space).
    whitespaceNewlinesAndByteOrderMark,
};

/// `text` (UTF-8) without the characters of `set` at either end. Invalid UTF-8 is left alone.
std::string trimmed(std::string_view text, TrimSet set);

/// Unicode lower case of the whole text (root locale), as the backend's addresses are compared.
std::string lowercased(std::string_view text);

/// Unicode upper case of the first user-perceived character; the rest unchanged.
std::string capitalizedFirst(std::string_view text);

/// Number of user-perceived characters (grapheme clusters).
int characterCount(std::string_view text);

/// A fresh random UUID in its standard upper-case text form (36 characters with hyphens).
std::string randomUUID();

}  // namespace kavrel::TeamText
