#include "Kavrel/Features/Shared/TextCut.hpp"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kavrel::TextCut {

namespace {

// How far back from the limit a cut looks for a space to end on a whole word.
constexpr qsizetype wordReach = 24;
// How much of the text after the cut a character the user sees can take.
constexpr qsizetype graphemeReach = 64;

// The controls that set or override the writing direction (embeddings, overrides, isolates and
// the marks). Outside text never sets the direction of the sentence it is shown in: one left in
// would turn the rest of that sentence around.
bool isBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F ||
           u == 0x061C;
}

// The code point of a two- or three-byte UTF-8 character (all direction controls are one of
// those); 0 for anything else, which is no control.
char16_t codeUnitOf(std::string_view character) {
    const auto byte = [&](std::size_t i) { return char16_t(static_cast<unsigned char>(character[i])); };
    if (character.size() == 2) return char16_t(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
    if (character.size() == 3) return char16_t(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F));
    return 0;
}

// `text` without its direction controls, and no more of it than a cut to `limits` reads;
// `more` becomes true when something shown was left out.
QString withoutBidiControls(const QString& text, Limits limits, bool& more) {
    const qsizetype enough = limits.characters + graphemeReach + 1;
    QString kept;
    kept.reserve(std::min(text.size(), enough));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isBidiControl(text[i])) continue;
        if (kept.size() == enough) {
            more = true;
            break;
        }
        kept.append(text[i]);
    }
    return kept;
}

QString cut(const QString& whole, Limits limits, bool more) {
    const QString text = withoutBidiControls(whole, limits, more);
    // The end of the last line allowed, within the characters allowed.
    qsizetype end = std::min(text.size(), limits.characters);
    int lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == QLatin1Char('\n') && ++lines > limits.lines) {
            end = i;
            break;
        }
    }
    if (end == text.size() && !more) return text;

    // Never inside a character as the user sees it (a surrogate pair, an accent, an emoji); the
    // characters around the cut decide that, not the whole text.
    const QString around = text.left(std::min(text.size(), end + graphemeReach));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, around);
    graphemes.setPosition(end);
    if (!graphemes.isAtBoundary()) end = std::max<qsizetype>(graphemes.toPreviousBoundary(), 0);
    // A whole word when a space is near; a cut at a line end has one already.
    if (end < text.size() && text[end] != QLatin1Char('\n') && !text[end].isSpace()) {
        for (qsizetype i = end - 1; i >= 0 && i >= end - wordReach; --i) {
            if (text[i].isSpace()) {
                end = i;
                break;
            }
        }
    }
    while (end > 0 && text[end - 1].isSpace()) --end;
    return text.left(end) + QChar(0x2026);
}

}  // namespace

QString shown(std::string_view text, Limits limits) {
    // Decode no more than a cut reads: the bytes of that many UTF-16 code units, the direction
    // controls (left out anyway) not counted, ending where a character starts.
    const qsizetype enough = limits.characters + graphemeReach + 1;
    std::size_t take = 0;
    qsizetype units = 0;
    while (take < text.size() && units < enough) {
        const auto lead = static_cast<unsigned char>(text[take]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string_view character = text.substr(take, length);
        if (!isBidiControl(QChar(codeUnitOf(character)))) units += length == 4 ? 2 : 1;
        take += character.size();
    }
    return cut(QString::fromUtf8(text.data(), qsizetype(take)), limits, take < text.size());
}

QString shown(const QString& text, Limits limits) { return cut(text, limits, false); }

}  // namespace kavrel::TextCut
