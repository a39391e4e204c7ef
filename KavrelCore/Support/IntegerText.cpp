/*
 * Checks sign and digits by hand, then lets from_chars do the conversion and the range check.
 */
#include "KavrelCore/Support/IntegerText.hpp"

#include <charconv>

namespace kavrel {

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus but no plus, so the plus is removed; without this check "+-5"
        // would read as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    const std::size_t digitsStart = !text.empty() && text.front() == '-' ? 1 : 0;
    if (digitsStart == text.size()) return std::nullopt;
    for (std::size_t i = digitsStart; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "9223372036854775808", one above the largest value, ends here as out of range.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace kavrel
