#pragma once

#include <string>
#include <string_view>

namespace kavrel::EmailValidator {

/// Trims Unicode white space and line breaks at both ends and lower-cases the rest
/// (locale-independent); inner characters are otherwise kept. Input and output are UTF-8.
std::string normalized(std::string_view text);

/// After trimming (not lower-casing): not empty, at most 254 user-perceived characters, and
/// matching "^[^@\s]+@[^@\s]+\.[^@\s]{2,}$", where \s is Unicode white space.
bool isValid(std::string_view text);

}  // namespace kavrel::EmailValidator
