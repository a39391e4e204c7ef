#pragma once

#include "KavrelCore/Networking/Bytes.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace kavrel {

/// How many leading bytes of a failed answer become its message.
inline constexpr std::size_t failedAnswerTextLimit = 300;

/// The first 300 bytes of a failed answer (all of it when shorter) read as UTF-8 text; absent
/// when those bytes are not valid UTF-8 (for example when the cut falls inside a character).
/// An empty body gives the empty text.
std::optional<std::string> failedAnswerText(const Bytes& body);

/// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace kavrel
