/*
 * Turns one piece of inline Markdown into Qt rich text with a single left-to-right scan. Ordinary
 * characters gather in a plain buffer, and each recognised construct first flushes that buffer,
 * escaped, and then appends its own tags. Strong, emphasis, strikethrough and link labels are
 * rendered by recursion on the text between their markers, so they can nest, while code is only
 * escaped. A marker that finds no partner falls through to the end of the loop and is kept as
 * text.
 */
#include "Kavrel/Features/Dashboard/InlineMarkdown.hpp"

namespace kavrel::InlineMarkdown {

namespace {

QString escaped(QStringView text) {
    // Escaping comes before the line breaks are put in; the other way round the inserted <br>
    // would itself be escaped and show as text.
    QString html = text.toString().toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

bool isWordChar(QChar c) { return c.isLetterOrNumber(); }

QString render(QStringView text);

// Position of the closing `marker` after `from`, with something between; -1 without one.
qsizetype closing(QStringView text, qsizetype from, QStringView marker) {
    // A marker directly at `from` would enclose nothing and one after a backslash is escaped; both
    // are stepped over by one character. In "a\*b*" searched from 0 for "*", the star at 2 is
    // refused and the one at 4 is returned.
    qsizetype at = from;
    while (true) {
        at = text.indexOf(marker, at);
        if (at < 0) return -1;
        if (at > from && text[at - 1] != QLatin1Char('\\')) return at;
        ++at;
    }
}

QString render(QStringView text) {
    QString html;
    QString plain;
    // Has to run before anything is appended to html directly, or the waiting text would end up
    // after the tag it precedes.
    auto flush = [&] {
        html += escaped(plain);
        plain.clear();
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        // The backslash is dropped and the character after it goes straight to the buffer, so it
        // can't open a construct; it is still escaped at the next flush.
        if (c == QLatin1Char('\\') && i + 1 < n && text[i + 1].isPunct()) {
            plain += text[i + 1];
            i += 2;
            continue;
        }
        if (c == QLatin1Char('`')) {
            const qsizetype end = text.indexOf(QLatin1Char('`'), i + 1);
            // An empty pair of backticks is not code, and a missing partner gives -1; both leave
            // the backtick as text.
            if (end > i + 1) {
                flush();
                html += QStringLiteral("<code>") + escaped(text.sliced(i + 1, end - i - 1)) + QStringLiteral("</code>");
                i = end + 1;
                continue;
            }
        }
        // Doubled markers are tried before single ones, otherwise "**a**" would be taken as
        // emphasis first. Without a closing pair the scan falls through to the single-marker test
        // below.
        if ((c == QLatin1Char('*') || c == QLatin1Char('_')) && i + 1 < n && text[i + 1] == c) {
            const QString marker(2, c);
            const qsizetype end = closing(text, i + 2, marker);
            if (end > i + 2) {
                flush();
                html += QStringLiteral("<b>") + render(text.sliced(i + 2, end - i - 2)) + QStringLiteral("</b>");
                i = end + 2;
                continue;
            }
        }
        if (c == QLatin1Char('~') && i + 1 < n && text[i + 1] == c) {
            const qsizetype end = closing(text, i + 2, u"~~");
            if (end > i + 2) {
                flush();
                html += QStringLiteral("<s>") + render(text.sliced(i + 2, end - i - 2)) + QStringLiteral("</s>");
                i = end + 2;
                continue;
            }
        }
        if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
            // An underscore inside a word neither opens nor closes emphasis: in "snake_case" it
            // follows the letter "e", so it stays as typed. A star may stand inside a word, but
            // not before a space, so "2 * 3" is untouched.
            const bool opens = i + 1 < n && !text[i + 1].isSpace() &&
                               (c == QLatin1Char('*') || i == 0 || !isWordChar(text[i - 1]));
            const qsizetype end = opens ? closing(text, i + 1, QStringView(&c, 1)) : -1;
            const bool closes = end > i + 1 && !text[end - 1].isSpace() &&
                                (c == QLatin1Char('*') || end + 1 >= n || !isWordChar(text[end + 1]));
            if (closes) {
                flush();
                html += QStringLiteral("<i>") + render(text.sliced(i + 1, end - i - 1)) + QStringLiteral("</i>");
                i = end + 1;
                continue;
            }
        }
        if (c == QLatin1Char('[')) {
            const qsizetype close = text.indexOf(QLatin1Char(']'), i + 1);
            // For "[a](b)" close is 2, the bracket after it is at 3 and end is 5, which gives the
            // label "a", the address "b" and a restart at 6. The address ends at the first closing
            // parenthesis.
            if (close > i && close + 1 < n && text[close + 1] == QLatin1Char('(')) {
                const qsizetype end = text.indexOf(QLatin1Char(')'), close + 2);
                if (end > close) {
                    flush();
                    const QStringView label = text.sliced(i + 1, close - i - 1);
                    const QUrl url(text.sliced(close + 2, end - close - 2).trimmed().toString(), QUrl::StrictMode);
                    // The encoded address is escaped again because it is placed inside a quoted
                    // attribute. A refused address is dropped and its label rendered alone.
                    if (isFollowable(url)) {
                        html += QStringLiteral("<a href=\"") +
                                QString::fromUtf8(url.toEncoded()).toHtmlEscaped() + QStringLiteral("\">") +
                                render(label) + QStringLiteral("</a>");
                    } else {
                        html += render(label);
                    }
                    i = end + 1;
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

// Works as an allow list: a relative address has an empty scheme and is refused like any scheme
// not named here, and so is a bare "mailto:" with no path.
bool isFollowable(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return false;
}

QString toHtml(const QString& markdown) {
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + render(markdown) + QStringLiteral("</span>");
}

}  // namespace kavrel::InlineMarkdown
