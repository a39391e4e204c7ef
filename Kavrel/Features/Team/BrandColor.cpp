#include "Kavrel/Features/Team/BrandColor.hpp"

#include <charconv>
#include <string>

namespace kavrel {

std::optional<QColor> colorFromHexString(const QString& text) {
    // Only spaces and tabs are trimmed: a line break makes the text invalid.
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [&](qsizetype at) { return text.at(at) == u' ' || text.at(at) == u'\t'; };
    while (begin < end && blank(begin)) ++begin;
    while (end > begin && blank(end - 1)) --end;
    QString digits = text.mid(begin, end - begin);
    digits.remove(u'#');
    if (digits.size() != 6) return std::nullopt;

    std::string ascii;
    for (const QChar c : digits) {
        if (c.unicode() > 0x7F) return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    // The standard integer parse: a leading "+" is allowed, a leading "-" only for a zero value.
    bool negative = false;
    std::string_view body(ascii);
    if (body.front() == '+') {
        body.remove_prefix(1);
    } else if (body.front() == '-') {
        negative = true;
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end2, error] = std::from_chars(body.data(), body.data() + body.size(), value, 16);
    if (error != std::errc() || end2 != body.data() + body.size()) return std::nullopt;
    if (negative && value != 0) return std::nullopt;
    return QColor::fromRgbF(float((value >> 16) & 255) / 255.0f, float((value >> 8) & 255) / 255.0f,
                            float(value & 255) / 255.0f, 1.0f);
}

}  // namespace kavrel
