#include "Kavrel/Features/Shared/InlineMarkdown.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace kavrel::InlineMarkdown {

namespace {

QString escaped(QStringView text) {
    QString html = text.toString().toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

bool isWordChar(QChar c) { return c.isLetterOrNumber(); }

// What a backslash can take the meaning from: every ASCII punctuation mark, `~` and `` ` `` too.
bool isEscapable(QChar c) {
    return c.unicode() < 128 && QLatin1StringView("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").contains(c);
}

// The nearest place, from a position on, where a pattern stands within text[.., end); with
// `unescaped`, only where no backslash precedes it. A render pass only moves forward, so a search
// starts over only past the last match it found: each character is looked at once per pattern,
// however many markers in the text lack a partner.
class ForwardSearch {
public:
    ForwardSearch(QStringView text, qsizetype end, QStringView pattern, bool unescaped)
        : text_(text), last_(end - pattern.size()), pattern_(pattern), unescaped_(unescaped) {}

    qsizetype next(qsizetype from) {
        if (from >= searchedFrom_ && (found_ < 0 || found_ >= from)) return found_;
        searchedFrom_ = from;
        found_ = -1;
        for (qsizetype at = std::max<qsizetype>(from, 0); at <= last_; ++at) {
            if (text_.sliced(at).startsWith(pattern_) && !(unescaped_ && at > 0 && text_[at - 1] == QLatin1Char('\\'))) {
                found_ = at;
                break;
            }
        }
        return found_;
    }

private:
    QStringView text_;
    qsizetype last_;
    QStringView pattern_;
    bool unescaped_;
    // No search yet: the first call looks.
    qsizetype searchedFrom_ = std::numeric_limits<qsizetype>::max();
    qsizetype found_ = -1;
};

// The html of text[begin, end). A span ends at the nearest partner of its own marker, so spans
// of one kind never nest and a character is rendered at most once per kind of span around it.
QString render(QStringView text, qsizetype begin, qsizetype end) {
    ForwardSearch strongStar(text, end, u"**", true), strongUnderscore(text, end, u"__", true),
        strike(text, end, u"~~", true), emphasisStar(text, end, u"*", true), emphasisUnderscore(text, end, u"_", true),
        backtick(text, end, u"`", false), bracket(text, end, u"]", false), parenthesis(text, end, u")", false);
    QString html;
    QString plain;
    auto flush = [&] {
        html += escaped(plain);
        plain.clear();
    };
    auto span = [&](QLatin1StringView tag, qsizetype from, qsizetype to) {
        flush();
        html += QLatin1Char('<') + tag + QLatin1Char('>') + render(text, from, to) + QLatin1StringView("</") + tag +
                QLatin1Char('>');
    };
    qsizetype i = begin;
    while (i < end) {
        const QChar c = text[i];
        const QChar next = i + 1 < end ? text[i + 1] : QChar();
        if (c == QLatin1Char('\\') && i + 1 < end && isEscapable(next)) {
            plain += next;
            i += 2;
            continue;
        }
        if (c == QLatin1Char('`')) {
            const qsizetype close = backtick.next(i + 1);
            if (close > i + 1) {
                flush();
                html += QStringLiteral("<code>") + escaped(text.sliced(i + 1, close - i - 1)) + QStringLiteral("</code>");
                i = close + 1;
                continue;
            }
        }
        if ((c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')) && next == c) {
            ForwardSearch& partner = c == QLatin1Char('*') ? strongStar : c == QLatin1Char('_') ? strongUnderscore : strike;
            // With something between: the partner stands past the first character after the marker.
            const qsizetype close = partner.next(i + 3);
            if (close > i + 2) {
                span(c == QLatin1Char('~') ? QLatin1StringView("s") : QLatin1StringView("b"), i + 2, close);
                i = close + 2;
                continue;
            }
        }
        if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
            const bool star = c == QLatin1Char('*');
            const bool opens = i + 1 < end && !next.isSpace() && (star || i == begin || !isWordChar(text[i - 1]));
            const qsizetype close = opens ? (star ? emphasisStar : emphasisUnderscore).next(i + 2) : -1;
            const bool closes = close > i + 1 && !text[close - 1].isSpace() &&
                                (star || close + 1 >= end || !isWordChar(text[close + 1]));
            if (closes) {
                span(QLatin1StringView("i"), i + 1, close);
                i = close + 1;
                continue;
            }
        }
        if (c == QLatin1Char('[')) {
            const qsizetype close = bracket.next(i + 1);
            if (close > i && close + 1 < end && text[close + 1] == QLatin1Char('(')) {
                const qsizetype stop = parenthesis.next(close + 2);
                if (stop > close) {
                    flush();
                    const QUrl url(text.sliced(close + 2, stop - close - 2).trimmed().toString(), QUrl::StrictMode);
                    if (const auto link = followableLink(url)) {
                        html += QStringLiteral("<a href=\"") + QString::fromUtf8(link->toEncoded()).toHtmlEscaped() +
                                QStringLiteral("\">") + render(text, i + 1, close) + QStringLiteral("</a>");
                    } else {
                        html += render(text, i + 1, close);
                    }
                    i = stop + 1;
                    continue;
                }
            }
        }
        plain += c;
        ++i;
    }
    flush();
    return html;
}

}  // namespace

bool isFollowable(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return false;
}

// A mail link loses whatever it asks beyond the address: a subject, a body, files to attach.
std::optional<QUrl> followableLink(const QUrl& url) {
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        if (url.host().isEmpty()) return std::nullopt;
        return url;
    }
    if (scheme != QLatin1String("mailto")) return std::nullopt;
    const QString address = url.path(QUrl::FullyDecoded);
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    const bool plain = at > 0 && at == address.lastIndexOf(QLatin1Char('@')) && at < address.size() - 1 &&
                       std::none_of(address.begin(), address.end(), [](QChar c) {
                           return c.isSpace() || c.category() == QChar::Other_Control ||
                                  QLatin1StringView(",;?&<>\"()[]\\").contains(c);
                       });
    if (!plain) return std::nullopt;
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(address);
    return mail;
}

QString toHtml(const QString& markdown) {
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + render(markdown, 0, markdown.size()) +
           QStringLiteral("</span>");
}

}  // namespace kavrel::InlineMarkdown
