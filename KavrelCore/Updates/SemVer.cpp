#include "KavrelCore/Updates/SemVer.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kavrel::SemVer {

namespace {

// A piece's value; 0 when it is not a whole number or does not fit.
long long pieceValue(std::string_view piece) {
    std::string_view digits = piece;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
    return negative ? -value : value;
}

std::vector<long long> pieces(std::string_view text) {
    std::vector<long long> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto dot = text.find('.', start);
        const auto piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!piece.empty()) values.push_back(pieceValue(piece));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return values;
}

}  // namespace

int compare(std::string_view a, std::string_view b) {
    const auto left = pieces(a);
    const auto right = pieces(b);
    const auto count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        const long long x = i < left.size() ? left[i] : 0;
        const long long y = i < right.size() ? right[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace kavrel::SemVer
