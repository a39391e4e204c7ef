#pragma once

#include <string>
#include <string_view>

namespace kavrel::UnicodeText {

/// Without blanks at both ends: tab and every Unicode space separator, but not line breaks.
std::string trimmingBlanks(std::string_view text);

/// Without white space and line breaks at both ends: the blanks above plus line feed, vertical
/// tab, form feed, carriage return, next line, and the line and paragraph separators.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

/// Lower-cased with the locale-independent Unicode mapping.
std::string lowercased(std::string_view text);

}  // namespace kavrel::UnicodeText
