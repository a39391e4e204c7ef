#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::EmailListParser {

/// Splits pasted text at white space, line breaks, "," and ";"; each piece trimmed of blanks
/// and tabs, empty pieces dropped, in text order. Neither lower-cases nor validates.
std::vector<std::string> parse(std::string_view text);

}  // namespace kavrel::EmailListParser
