#include "KavrelCore/Updates/SemVer.hpp"

#include <charconv>
#include <optional>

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

// The values of a version's non-empty pieces, one at a time: a version from the backend can be
// as long as its answer, and comparing it must cost no more than reading it.
class VersionPieces {
public:
    explicit VersionPieces(std::string_view text) : text_(text) {}

    std::optional<long long> next() {
        while (!done_) {
            const auto dot = text_.find('.', start_);
            const auto piece = text_.substr(start_, dot == std::string_view::npos ? std::string_view::npos : dot - start_);
            if (dot == std::string_view::npos) done_ = true;
            else start_ = dot + 1;
            if (!piece.empty()) return pieceValue(piece);
        }
        return std::nullopt;
    }

private:
    std::string_view text_;
    std::size_t start_ = 0;
    bool done_ = false;
};

}  // namespace

int compare(std::string_view a, std::string_view b) {
    VersionPieces left(a);
    VersionPieces right(b);
    while (true) {
        const auto x = left.next();
        const auto y = right.next();
        if (!x && !y) return 0;
        // A missing piece counts as 0: 1.2 equals 1.2.0.
        if (x.value_or(0) != y.value_or(0)) return x.value_or(0) < y.value_or(0) ? -1 : 1;
    }
}

}  // namespace kavrel::SemVer
