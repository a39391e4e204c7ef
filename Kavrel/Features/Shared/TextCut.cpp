#include "Kavrel/Features/Shared/TextCut.hpp"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kavrel::TextCut {

namespace {

// How far back from the limit a cut looks for a space to end on a whole word.
constexpr qsizetype wordReach = 24;
// How much of the text after the cut a character the user sees can take.
constexpr qsizetype graphemeReach = 64;

QString cut(const QString& text, Limits limits, bool more) {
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
    // A character takes at most four bytes: decode no more than the limit can show, ending on
    // the first byte of a character.
    std::size_t take = std::min(text.size(), std::size_t(limits.characters) * 4 + 4);
    while (take > 0 && take < text.size() && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    return cut(QString::fromUtf8(text.data(), qsizetype(take)), limits, take < text.size());
}

QString shown(const QString& text, Limits limits) { return cut(text, limits, false); }

}  // namespace kavrel::TextCut
