#include "Kavrel/DesignSystem/InitialSquare.hpp"
#include "Kavrel/Features/Shared/InlineMarkdown.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"
#include "Kavrel/Features/Shared/WorkspaceIdentity.hpp"
#include "KavrelCore/Updates/UpdatePolicy.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

UserProfile profile(std::optional<std::string> name, std::string email = "anna.de.vries@example.com") {
    UserProfile p;
    p.userId = "u1";
    p.email = std::move(email);
    p.fullName = std::move(name);
    return p;
}

}  // namespace

TEST(WorkspaceIdentity, InitialsAndNameFallBackToTheAddress) {
    struct Case {
        std::optional<UserProfile> profile;
        const char* initials;  // as the badge shows them
        const char* name;
    };
    const Case cases[] = {
        {profile("Anna Maria de Vries"), "AM", "Anna Maria de Vries"},
        {profile("anna"), "AN", "anna"},
        {profile("  Bo  "), "BO", "  Bo  "},
        {profile(std::nullopt), "AN", "anna.de.vries@example.com"},
        // A blank name is no name: the address stands in for it everywhere.
        {profile(""), "AN", "anna.de.vries@example.com"},
        {profile("   "), "AN", "anna.de.vries@example.com"},
        {std::nullopt, "K", "Account"},
        // Whole characters: outside the basic plane, or a letter with a combining accent.
        {profile("\U0001F600 Smiley"), "\U0001F600S", "\U0001F600 Smiley"},
        {profile("\U0001D49Cda"), "\U0001D49CD", "\U0001D49Cda"},
        {profile("E\u0301mile Zola"), "E\u0301Z", "E\u0301mile Zola"},
    };
    for (const auto& c : cases) {
        const InitialSquare badge(WorkspaceIdentity::initials(c.profile), 28, true);
        EXPECT_EQ(badge.shownText(), QString::fromUtf8(c.initials)) << c.name;
        EXPECT_EQ(WorkspaceIdentity::displayName(c.profile, QStringLiteral("Account")), QString::fromUtf8(c.name));
    }
}

TEST(InlineMarkdown, RendersInlineMarkupAsEscapedTextWithSafeLinksOnly) {
    struct Case {
        const char* markdown;
        const char* html;  // inside the pre-wrap span
    };
    const Case cases[] = {
        {"**Vet** en *schuin*", "<b>Vet</b> en <i>schuin</i>"},
        {"__vet__ _schuin_ `code`", "<b>vet</b> <i>schuin</i> <code>code</code>"},
        {"[Lees](https://kavrey.nl/tips)", "<a href=\"https://kavrey.nl/tips\">Lees</a>"},
        {"[Mail](mailto:hulp@kavrey.nl)", "<a href=\"mailto:hulp@kavrey.nl\">Mail</a>"},
        // A mail link from the server is the address alone: what it asks beyond that is dropped.
        {"[Mail](mailto:hulp@kavrey.nl?attach=/etc/passwd&body=hoi)", "<a href=\"mailto:hulp@kavrey.nl\">Mail</a>"},
        {"[Mail](mailto:hulp@kavrey.nl?attachment=~/.ssh/id_rsa)", "<a href=\"mailto:hulp@kavrey.nl\">Mail</a>"},
        {"[Mail](mailto:a@kavrey.nl,b@elders.nl)", "Mail"},
        {"[Mail](mailto:?to=a@kavrey.nl)", "Mail"},
        {"[Mail](mailto:geen-adres)", "Mail"},
        // Only https and mailto become links; the rest is its text.
        {"[Bestand](file:///etc/passwd)", "Bestand"},
        {"[Onveilig](http://kavrey.nl)", "Onveilig"},
        {"[Script](javascript:alert)", "Script"},
        // A secure address names a host; without one there is nothing to go to.
        {"[Leeg](https:///etc/passwd)", "Leeg"},
        {"[Leeg](https:pad)", "Leeg"},
        // Markup of the text itself is shown, never obeyed.
        {"<b>x</b> & <img src=y>", "&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=y&gt;"},
        // An address that is not well formed is no link.
        {"[<i>a</i>](https://kavrey.nl/\"x)", "&lt;i&gt;a&lt;/i&gt;"},
        // Unpaired markers, snake_case and escapes stay as typed.
        {"2 * 3 en **open", "2 * 3 en **open"},
        {"snake_case_name", "snake_case_name"},
        {"\\*geen\\*", "*geen*"},
        {"\\~~geen\\~~ \\`geen\\`", "~~geen~~ `geen`"},
        {"~~oud~~ `a*b*c`", "<s>oud</s> <code>a*b*c</code>"},
        {"**vet *en* schuin**", "<b>vet <i>en</i> schuin</b>"},
        // Spaces and line breaks are kept.
        {"twee  spaties\nnieuwe regel", "twee  spaties<br>nieuwe regel"},
    };
    for (const auto& c : cases) {
        const QString expected =
            QStringLiteral("<span style=\"white-space: pre-wrap\">") + QString::fromUtf8(c.html) + QStringLiteral("</span>");
        EXPECT_EQ(InlineMarkdown::toHtml(QString::fromUtf8(c.markdown)).toStdString(), expected.toStdString())
            << c.markdown;
    }
}

TEST(InlineMarkdown, OnlyASecureAddressWithAHostOrAMailAddressIsFollowed) {
    const std::pair<const char*, bool> cases[] = {
        {"https://kavrey.nl/tips", true}, {"HTTPS://kavrey.nl", true},  {"mailto:hulp@kavrey.nl", true},
        {"https:///etc/passwd", false},   {"https:pad", false},         {"https://", false},
        {"http://kavrey.nl", false},      {"file:///etc/passwd", false}, {"mailto:", false},
    };
    for (const auto& [address, followed] : cases) {
        const QUrl url(QString::fromLatin1(address));
        EXPECT_EQ(InlineMarkdown::isFollowable(url), followed) << address;
        EXPECT_EQ(InlineMarkdown::followableLink(url).has_value(), followed) << address;
    }
}

TEST(InlineMarkdown, LongTextsFullOfMarkersWithoutPartnersRenderAsTyped) {
    // Each marker here lacks a partner, so it stays as typed; a renderer that looked for the
    // partner through the rest of the text from every marker would take minutes on these.
    struct Case {
        const char* unit;
        const char* html;
    };
    const Case cases[] = {
        {"\\\\~~a", "\\~~a"},  // every closing ~~ follows a backslash
        {"\\\\__a", "\\__a"},
        {"[a", "[a"},
        {"[a](", "[a]("},
        {"\\~~a", "~~a"},  // escaped: no marker at all
    };
    constexpr int repeats = 40000;
    for (const auto& c : cases) {
        const QString unit = QString::fromUtf8(c.unit);
        const QString html = InlineMarkdown::toHtml(unit.repeated(repeats));
        const QString expected = QStringLiteral("<span style=\"white-space: pre-wrap\">") +
                                 QString::fromUtf8(c.html).repeated(repeats) + QStringLiteral("</span>");
        EXPECT_TRUE(html == expected) << c.unit << ": " << html.left(200).toStdString();
    }
    // A partner far away still closes its span.
    const QString far = QStringLiteral("~~") + QStringLiteral("[a").repeated(repeats) + QStringLiteral("~~");
    EXPECT_EQ(InlineMarkdown::toHtml(far), QStringLiteral("<span style=\"white-space: pre-wrap\"><s>") +
                                             QStringLiteral("[a").repeated(repeats) + QStringLiteral("</s></span>"));
}

// What a screen shows of a text from the backend: whole when it fits, else cut at a word near
// the limit (never inside a character as the user sees it) and ended with "…".
TEST(TextCut, CutsAtTheLimitAtAWordAndEndsWithAnEllipsis) {
    const TextCut::Limits limits{10, 2};
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"fits", QStringLiteral("kort"), QStringLiteral("kort")},
        {"empty", QString(), QString()},
        {"exactly the limit", QStringLiteral("0123456789"), QStringLiteral("0123456789")},
        {"at a word", QStringLiteral("een twee drie vier"), QStringLiteral("een twee…")},
        {"one long word", QStringLiteral("abcdefghijklmnop"), QStringLiteral("abcdefghij…")},
        {"too many lines", QStringLiteral("a\nb\nc"), QStringLiteral("a\nb…")},
        {"blank lines count", QStringLiteral("a\n\n\nb"), QStringLiteral("a…")},
        {"an emoji at the limit", QStringLiteral("abcdefghi\U0001F600xyz"), QStringLiteral("abcdefghi…")},
        {"an accent at the limit", QStringLiteral("abcdefghie\u0301xyz"), QStringLiteral("abcdefghi…")},
        {"spaces before the cut go", QStringLiteral("abcd      efghij"), QStringLiteral("abcd…")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextCut::shown(c.text, limits), c.shown) << c.name;
        EXPECT_EQ(TextCut::shown(std::string_view(c.text.toStdString()), limits), c.shown) << c.name << " (UTF-8)";
    }

    // A text as long as an answer may be: only what can be shown is read.
    std::string huge;
    for (int i = 0; i < 1 << 20; ++i) huge += "\xC3\xA9";  // é, two bytes each
    const QString shown = TextCut::shown(huge, limits);
    EXPECT_EQ(shown, QString(10, QChar(0xE9)) + QChar(0x2026));
    std::string lines;
    for (int i = 0; i < 40000; ++i) lines += "- a\n";
    EXPECT_EQ(TextCut::shown(lines, TextCut::releaseNote).count(QLatin1Char('\n')), TextCut::releaseNote.lines - 1);
}

// A control that sets the writing direction, left in a version or an address, would turn the
// rest of the sentence it is shown in around ("Kavrey 99.0eisrev un…"): none is ever shown, and
// none counts against the limit.
TEST(TextCut, LeavesOutEveryDirectionControl) {
    const char16_t controls[] = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067,
                                 0x2068, 0x2069, 0x200E, 0x200F, 0x061C};
    for (const char16_t control : controls) {
        const QString mark(QChar{control});
        SCOPED_TRACE(QString::number(control, 16).toStdString());
        const QString version = QStringLiteral("99.0") + mark + QStringLiteral("versie nu");
        EXPECT_EQ(TextCut::shown(version, TextCut::version), QStringLiteral("99.0versie nu"));
        EXPECT_EQ(TextCut::shown(std::string_view(version.toStdString()), TextCut::version),
                  QStringLiteral("99.0versie nu"));
    }

    const TextCut::Limits limits{10, 2};
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    const QString rlo(QChar(0x202E));
    const Case cases[] = {
        {"only controls", rlo.repeated(50), QString()},
        {"controls do not count", QStringLiteral("0123456789").split(QString(), Qt::SkipEmptyParts).join(rlo.repeated(30)),
         QStringLiteral("0123456789")},
        {"an isolate around a name", QStringLiteral("\u2067Anna\u2069 en Bob zijn"), QStringLiteral("Anna en…")},
        {"a cut after a run of controls", rlo.repeated(200) + QStringLiteral("een twee drie vier"), QStringLiteral("een twee…")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextCut::shown(c.text, limits), c.shown) << c.name;
        EXPECT_EQ(TextCut::shown(std::string_view(c.text.toStdString()), limits), c.shown) << c.name << " (UTF-8)";
    }
}

// The update check keeps only the start of a version from the feed: every screen shows of it
// exactly what it would show of the whole one.
TEST(TextCut, AVersionAsTheUpdateCheckKeepsItShowsAsTheWholeOne) {
    const std::size_t length = 4u << 20;
    std::string digits(length, '9');
    std::string accents;
    while (accents.size() < length) accents += "\xC3\xA9";
    std::string words;
    while (words.size() < length) words += "versie \xE2\x80\xAE";
    for (const std::string& whole : {digits, accents, words, std::string("2.4.0")}) {
        const std::string kept = UpdatePolicy{whole, whole, std::nullopt, std::nullopt}.withVersionsAsKept().latestVersion;
        EXPECT_EQ(TextCut::shown(kept, TextCut::version), TextCut::shown(whole, TextCut::version));
    }
}
